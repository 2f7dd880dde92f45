// Wide strings of the platform (UTF-32 wchar_t here) to and from the UTF-8
// that files, paths and sockets carry.
#pragma once

#include <charconv>
#include <string>
#include <string_view>

namespace sim {

// Whether `c` is a Unicode scalar value: at most U+10FFFF and no surrogate.
bool IsScalarValue(wchar_t c);
// Whether every character of `text` is a scalar value.
bool IsValidText(std::wstring_view text);

// Never fail: a character that is not a scalar value is written as U+FFFD,
// and every byte of an ill-formed sequence (overlong forms, surrogates and
// values above U+10FFFF included) reads as U+FFFD.
std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);

// Strict UTF-8: false at the first ill-formed sequence, with `*badOffset`
// set to its first byte.
bool DecodeUtf8(std::string_view text, std::wstring* decoded, size_t* badOffset);

// `text` in double quotes for a one-line message: cut after `limit`
// characters (marked with "..."), line breaks and other controls shown as '?'.
std::string Excerpt(std::wstring_view text, size_t limit = 40);

// The whole of `word` as a decimal number within [low, high]: digits, after
// a minus sign for a signed type; nothing before or after them, no plus
// sign. Every number that comes from another process or from the command
// line is read this way.
template <typename T>
bool ParseNumber(std::string_view word, T* out, T low, T high) {
    T value{};
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (word.empty() || error != std::errc() || end != word.data() + word.size() || value < low ||
        value > high) {
        return false;
    }
    *out = value;
    return true;
}

}  // namespace sim
