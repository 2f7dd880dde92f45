/*
 * Reads two decimal numbers parted by a space as a width and a height, and stores them only when
 * both are within the allowed range.
 */
#include "core/screen_size.h"

namespace sim::device {

bool ParseScreenSide(std::string_view text, int* side) {
    if (text.empty()) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        if (value > kMaxScreenSide) return false;  // also keeps the sum from overflowing
    }
    if (value < kMinScreenSide) return false;
    *side = value;
    return true;
}

bool ParseScreenSize(std::string_view text, int* width, int* height) {
    // The split is at the first space, so a second one lands in the height part and is refused
    // there as a non-digit.
    size_t space = text.find(' ');
    if (space == std::string_view::npos) return false;
    int w = 0;
    int h = 0;
    if (!ParseScreenSide(text.substr(0, space), &w) ||
        !ParseScreenSide(text.substr(space + 1), &h)) {
        return false;
    }
    *width = w;
    *height = h;
    return true;
}

}  // namespace sim::device
