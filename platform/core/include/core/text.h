// Wide strings of the platform (UTF-32 wchar_t here) to and from the UTF-8
// that files, paths and sockets carry.
#pragma once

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

}  // namespace sim
