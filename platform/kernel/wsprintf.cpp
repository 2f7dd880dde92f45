// wsprintfW: the platform's small formatter. It knows the flags '-', '0' and
// '#', a width, a precision, the sizes h, l (32 bits, as on the handheld) and
// I64, and the types c C d i u x X s S p; any other type character is copied
// as it is. At most 1024 characters are written, the terminating NUL included.
#include <cstdarg>
#include <cstdint>
#include <string>

#include "sim/ce_api.h"

namespace {

constexpr size_t kLimit = 1024;

struct Conversion {
    bool left = false;
    bool zero = false;
    bool prefix = false;
    int width = 0;
    // -1 means none was given, which differs from 0: "%.0d" prints nothing for the value zero,
    // while "%d" prints "0".
    int precision = -1;
    char size = 0;  // 0, 'h', 'l' or 'I' (I64)
    wchar_t type = 0;
};

// Everything the format produces, cut off at the limit.
class Output {
  public:
    void Put(wchar_t c) {
        // Stops at 1023 characters, which leaves room for the NUL. Anything beyond is dropped
        // silently while formatting goes on.
        if (text_.size() < kLimit - 1) text_ += c;
    }
    void Put(const std::wstring& s) {
        for (wchar_t c : s) Put(c);
    }
    const std::wstring& Text() const { return text_; }

  private:
    std::wstring text_;
};

// Reads a decimal number and leaves p on the first character that is not a digit; without digits
// the result is 0.
int Digits(const wchar_t*& p) {
    int value = 0;
    while (*p >= L'0' && *p <= L'9') {
        // Further digits are skipped once the value has six, so it never exceeds 999999 and cannot
        // overflow an int.
        if (value < 100000) value = value * 10 + (*p - L'0');
        ++p;
    }
    return value;
}

// Reads one conversion after its '%'.
Conversion ParseConversion(const wchar_t*& p) {
    Conversion conversion;
    // Flags may come in any order and repeat. A '0' is a flag only before the width: "%05d" is
    // zero fill with width 5, while in "%10d" the loop ends at the '1' and the zero belongs to the
    // width.
    for (;; ++p) {
        if (*p == L'-') {
            conversion.left = true;
        } else if (*p == L'0') {
            conversion.zero = true;
        } else if (*p == L'#') {
            conversion.prefix = true;
        } else {
            break;
        }
    }
    conversion.width = Digits(p);
    if (*p == L'.') {
        ++p;
        conversion.precision = Digits(p);
    }
    // 'w' is taken as another spelling of 'l'.
    if (*p == L'h' || *p == L'l' || *p == L'w') {
        conversion.size = *p == L'h' ? 'h' : 'l';
        ++p;
    } else if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
        conversion.size = 'I';
        p += 3;
    }
    conversion.type = *p;
    // A format that ends inside a conversion leaves p on the NUL, so that the loop in Format still
    // sees the end.
    if (*p != L'\0') ++p;
    return conversion;
}

// Fills up to the width, which never shortens the text. The sign or "0x" comes apart from the body
// because zeros go between them: "%#06x" of 255 gives "0x00ff". '-' wins over '0', so "%-05d" of
// 42 is "42" and three spaces.
void Pad(Output* out, const std::wstring& body, const Conversion& conversion,
         const std::wstring& sign = {}) {
    size_t length = sign.size() + body.size();
    size_t fill = conversion.width > 0 && static_cast<size_t>(conversion.width) > length
                      ? static_cast<size_t>(conversion.width) - length
                      : 0;
    if (conversion.left) {
        out->Put(sign + body + std::wstring(fill, L' '));
    } else if (conversion.zero) {
        out->Put(sign + std::wstring(fill, L'0') + body);
    } else {
        out->Put(std::wstring(fill, L' ') + sign + body);
    }
}

std::wstring InBase(uint64_t value, unsigned base, bool upper) {
    const wchar_t* digits = upper ? L"0123456789ABCDEF" : L"0123456789abcdef";
    std::wstring text;
    // Runs at least once, so that zero gives "0" and not an empty string.
    do {
        text.insert(text.begin(), digits[value % base]);
        value /= base;
    } while (value != 0);
    return text;
}

// The argument list comes by reference, here and in the other Format functions, so that each
// conversion goes on where the last one stopped.
void FormatNumber(Output* out, Conversion conversion, va_list& args) {
    bool isSigned = conversion.type == L'd' || conversion.type == L'i';
    bool wide = conversion.size == 'I';
    uint64_t magnitude = 0;
    std::wstring sign;
    if (isSigned) {
        int64_t value = wide ? va_arg(args, int64_t) : va_arg(args, int32_t);
        // A short arrives promoted to int; cutting it back makes "%hd" of 65535 print -1.
        if (conversion.size == 'h') value = static_cast<int16_t>(value);
        if (value < 0) sign = L"-";
        // Negates in unsigned arithmetic, since the most negative 64-bit value has no positive
        // counterpart in int64_t.
        magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    } else {
        magnitude = wide ? va_arg(args, uint64_t) : va_arg(args, uint32_t);
        if (conversion.size == 'h') magnitude = static_cast<uint16_t>(magnitude);
    }
    bool hex = conversion.type == L'x' || conversion.type == L'X';
    std::wstring body = InBase(magnitude, hex ? 16 : 10, conversion.type == L'X');
    if (conversion.precision >= 0) {
        if (conversion.precision == 0 && magnitude == 0) body.clear();
        if (body.size() < static_cast<size_t>(conversion.precision)) {
            body.insert(0, static_cast<size_t>(conversion.precision) - body.size(), L'0');
        }
        // A precision switches off the '0' flag: "%08.3d" of 5 gives five spaces and "005".
        conversion.zero = false;
    }
    // Hex values are read unsigned, so the sign is still empty here and can carry the prefix. Zero
    // gets none.
    if (hex && conversion.prefix && magnitude != 0) sign = conversion.type == L'X' ? L"0X" : L"0x";
    Pad(out, body, conversion, sign);
}

void FormatString(Output* out, const Conversion& conversion, va_list& args) {
    // 'h' makes either type narrow and 'l' makes either wide; without a size, s is wide and S is
    // narrow.
    bool narrow = conversion.size == 'h' || (conversion.type == L'S' && conversion.size != 'l');
    std::wstring body;
    size_t limit = conversion.precision >= 0 ? static_cast<size_t>(conversion.precision) : SIZE_MAX;
    if (narrow) {
        const char* s = va_arg(args, const char*);
        if (s == nullptr) s = "(null)";
        // Each byte becomes one character of the same value; going through unsigned char keeps
        // bytes above 0x7F from turning negative.
        for (; *s && body.size() < limit; ++s)
            body += static_cast<wchar_t>(static_cast<unsigned char>(*s));
    } else {
        const wchar_t* s = va_arg(args, const wchar_t*);
        if (s == nullptr) s = L"(null)";
        for (; *s && body.size() < limit; ++s) body += *s;
    }
    Pad(out, body, conversion);
}

void FormatChar(Output* out, const Conversion& conversion, va_list& args) {
    // Variadic arguments narrower than int are promoted, so both kinds of character are read as
    // int.
    int value = va_arg(args, int);
    bool narrow = conversion.size == 'h' || (conversion.type == L'C' && conversion.size != 'l');
    wchar_t c = narrow ? static_cast<wchar_t>(static_cast<unsigned char>(value))
                       : static_cast<wchar_t>(value);
    Pad(out, std::wstring(1, c), conversion);
}

// Upper-case hex with at least eight digits and no prefix: 0x1234 prints as "00001234". The '0'
// flag is dropped, so a larger width fills with spaces.
void FormatPointer(Output* out, Conversion conversion, va_list& args) {
    auto value = reinterpret_cast<uintptr_t>(va_arg(args, void*));
    conversion.zero = false;
    std::wstring body = InBase(value, 16, true);
    if (body.size() < 8) body.insert(0, 8 - body.size(), L'0');
    Pad(out, body, conversion);
}

std::wstring Format(const wchar_t* format, va_list& args) {
    Output out;
    for (const wchar_t* p = format; *p != L'\0';) {
        if (*p != L'%') {
            out.Put(*p++);
            continue;
        }
        ++p;
        Conversion conversion = ParseConversion(p);
        switch (conversion.type) {
            case L'd':
            case L'i':
            case L'u':
            case L'x':
            case L'X':
                FormatNumber(&out, conversion, args);
                break;
            case L's':
            case L'S':
                FormatString(&out, conversion, args);
                break;
            case L'c':
            case L'C':
                FormatChar(&out, conversion, args);
                break;
            case L'p':
                FormatPointer(&out, conversion, args);
                break;
            // The format ended after a '%' or in the middle of a conversion: nothing is printed
            // for it and the loop ends.
            case L'\0':
                break;
            default:
                out.Put(conversion.type);  // "%%" among them
        }
    }
    return out.Text();
}

}  // namespace

// Returns the number of characters written without the NUL, or 0 when either pointer is null, in
// which case the buffer is untouched. No size is passed in, so the caller must provide room for
// the result, up to 1024 characters.
int wsprintfW(LPWSTR buffer, LPCWSTR format, ...) {
    if (buffer == nullptr || format == nullptr) return 0;
    va_list args;
    va_start(args, format);
    std::wstring text = Format(format, args);
    va_end(args);
    // Copies by length, so a NUL put in by "%c" does not cut off the rest and is counted in the
    // result.
    text.copy(buffer, text.size());
    buffer[text.size()] = L'\0';
    return static_cast<int>(text.size());
}
