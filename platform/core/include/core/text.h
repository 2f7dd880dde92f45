// Wide strings of the platform (UTF-32 wchar_t here) to and from the UTF-8
// that files, paths and sockets carry.
#pragma once

#include <string>
#include <string_view>

namespace sim {

std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);

}  // namespace sim
