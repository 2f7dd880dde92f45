// The screen sizes the device works with, wherever a size comes from: the
// environment a process starts with, a peer telling of a rotation, or the
// process that shows the screen. Anything else is refused before a pixel of
// it is allocated.
#pragma once

#include <string_view>

namespace sim::device {

constexpr int kMinScreenSide = 64;
constexpr int kMaxScreenSide = 4096;

constexpr bool ScreenSizeAllowed(long long width, long long height) {
    return width >= kMinScreenSide && width <= kMaxScreenSide && height >= kMinScreenSide &&
           height <= kMaxScreenSide;
}

// One side written in decimal digits only (no sign, no space), of an allowed
// length.
bool ParseScreenSide(std::string_view text, int* side);
// "W H", the form in which the device's processes tell each other a size.
bool ParseScreenSize(std::string_view text, int* width, int* height);

}  // namespace sim::device
