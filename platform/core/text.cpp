/*
 * Converts between wide strings, taken as one Unicode code point per character, and UTF-8.
 * Decoding goes through DecodeOne, one sequence at a time, and the two decoders differ in what
 * they do when it returns 0: FromUtf8 puts in U+FFFD and goes on, while DecodeUtf8 stops and
 * reports the byte offset. On the way out, ToUtf8 and Excerpt replace values that are not scalar
 * before AppendUtf8, which does no checking of its own.
 */
#include "core/text.h"

#include <cstdint>

namespace sim {
namespace {

void AppendUtf8(uint32_t c, std::string* out) {
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | (c >> 6));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += static_cast<char>(0xE0 | (c >> 12));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (c >> 18));
        *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The well-formed sequence at `text[i]`: its length, and the scalar value in
// `*c`; 0 when the bytes there are not one. Only the shortest form of each
// value is taken, and never a surrogate or a value above U+10FFFF.
size_t DecodeOne(std::string_view text, size_t i, uint32_t* c) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    unsigned char lead = byte(0);
    if (lead < 0x80) {
        *c = lead;
        return 1;
    }
    size_t length;
    uint32_t lowest;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, and 0x80 to 0xBF are continuation
    // bytes, so none of them can lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, lowest = 0x80, *c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, lowest = 0x800, *c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, lowest = 0x10000, *c = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() - i < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80) return 0;
        *c = (*c << 6) | (byte(k) & 0x3F);
    }
    // The bytes E0 80 80 give 0, below the lowest 0x800, and ED A0 80 give the surrogate 0xD800;
    // both are refused here.
    if (*c < lowest || !IsScalarValue(static_cast<wchar_t>(*c))) return 0;
    return length;
}

}  // namespace

bool IsScalarValue(wchar_t c) {
    auto code = static_cast<uint32_t>(c);
    return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

bool IsValidText(std::wstring_view text) {
    for (wchar_t c : text) {
        if (!IsScalarValue(c)) return false;
    }
    return true;
}

std::string ToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) AppendUtf8(IsScalarValue(c) ? static_cast<uint32_t>(c) : 0xFFFD, &out);
    return out;
}

std::wstring FromUtf8(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t c = 0;
        size_t length = DecodeOne(text, i, &c);
        out += length ? static_cast<wchar_t>(c) : L'\uFFFD';
        // After a bad sequence only one byte is skipped, so a valid character right behind it is
        // kept: E2 82 41 gives two U+FFFD and then "A".
        i += length ? length : 1;
    }
    return out;
}

// On failure `decoded` holds the characters before the bad byte; on success `badOffset` is left
// unset.
bool DecodeUtf8(std::string_view text, std::wstring* decoded, size_t* badOffset) {
    decoded->clear();
    decoded->reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t c = 0;
        size_t length = DecodeOne(text, i, &c);
        if (length == 0) {
            *badOffset = i;
            return false;
        }
        decoded->push_back(static_cast<wchar_t>(c));
        i += length;
    }
    return true;
}

// The limit counts input characters, not output bytes: "abcd" with limit 3 gives "abc..." inside
// the quotes.
std::string Excerpt(std::wstring_view text, size_t limit) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size() && i < limit; ++i) {
        auto c = static_cast<uint32_t>(text[i]);
        AppendUtf8(c < 0x20 || c == 0x7F ? '?' : IsScalarValue(text[i]) ? c : 0xFFFD, &out);
    }
    return out + (text.size() > limit ? "...\"" : "\"");
}

}  // namespace sim
