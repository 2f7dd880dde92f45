// Small drawing helpers for what the device draws itself: the navigation
// bar, message boxes, popup menus and the desktop.
#pragma once

#include <cstdint>

#include "core/surface.h"
#include "kernel/resources.h"
#include "sim/ce_api.h"

namespace sim::display {

constexpr uint16_t Rgb(int r, int g, int b) {
    return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

namespace colour {
constexpr uint16_t kBar = Rgb(0x14, 0x3C, 0x8C);
constexpr uint16_t kBarText = Rgb(0xFF, 0xFF, 0xFF);
constexpr uint16_t kDesktop = Rgb(0x5A, 0x7E, 0xB4);
constexpr uint16_t kWindow = Rgb(0xFF, 0xFF, 0xFF);
constexpr uint16_t kText = Rgb(0x00, 0x00, 0x00);
constexpr uint16_t kBorder = Rgb(0x40, 0x40, 0x40);
constexpr uint16_t kButton = Rgb(0xD8, 0xD8, 0xD8);
constexpr uint16_t kSeparator = Rgb(0xA0, 0xA0, 0xA0);
constexpr uint16_t kError = Rgb(0xD0, 0x20, 0x20);
}  // namespace colour

// A length of the device's own drawing, given for a 480-pixel-wide (VGA)
// screen and scaled with the navigation bar for smaller screens.
int Scaled(int vgaPixels);

RECT Intersect(const RECT& a, const RECT& b);
RECT Union(const RECT& a, const RECT& b);
bool IsEmpty(const RECT& r);
bool Contains(const RECT& r, int x, int y);

// Each primitive draws only the part of its rectangle that lies on the
// surface: any rectangle is safe, empty, inverted or anywhere in the range.
void Fill(Surface& s, const RECT& r, uint16_t colour);
// The border of `r`, `thickness` pixels wide, inside `r`.
void Frame(Surface& s, const RECT& r, uint16_t colour, int thickness = 1);
// Copies `source` to (x, y), clipped to `clip` (target coordinates).
void Copy(Surface& target, const Surface& source, int x, int y, const RECT& clip);
// An icon scaled (nearest pixel) into `dest`, its transparent pixels left out.
void DrawIcon(Surface& s, const res::IconImage& icon, const RECT& dest);
// The error sign of message boxes: a white cross on a red disc.
void DrawErrorSign(Surface& s, const RECT& dest);

}  // namespace sim::display
