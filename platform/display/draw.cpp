/*
 * Integer and rectangle helpers plus pixel writers for 5-6-5 surfaces, used for what the device
 * draws itself. Rectangles are half-open: left and top belong to them, right and bottom don't. The
 * writers pass their bounds through OnSurface in 64-bit integers before touching a row, so the
 * loops after it need no further bounds checks. Fill and Frame both end in FillWide, while the
 * copy, icon and error-sign routines run their own loops over the clipped area.
 */
#include "display/draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/display.h"

namespace sim::display {

// The division truncates and the result is at least 1, so thin lines survive on small screens:
// with a 26-pixel bar, 8 gives 4, while 1 gives 0 and is raised to 1.
int Scaled(int vgaPixels) {
    return std::max(1, vgaPixels * BarHeight() / 52);
}

// Rectangles that don't meet give an inverted result, not a zeroed one, so test it with IsEmpty
// before using its sides.
RECT Intersect(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

bool IsEmpty(const RECT& r) {
    return r.left >= r.right || r.top >= r.bottom;
}

// An empty operand is left out altogether; otherwise a zeroed rectangle would stretch the result
// to the screen's origin.
RECT Union(const RECT& a, const RECT& b) {
    if (IsEmpty(a)) return b;
    if (IsEmpty(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

bool Contains(const RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

namespace {

// Edges are worked out in wide integers, so that a rectangle anywhere in the
// coordinate range, or a frame's inner edge, cannot overflow.
constexpr long long Wide(LONG value) {
    return value;
}

// The part of a rectangle that lies on the surface; empty when none does.
RECT OnSurface(const Surface& s, long long left, long long top, long long right, long long bottom) {
    left = std::max(left, 0LL);
    top = std::max(top, 0LL);
    right = std::min(right, Wide(s.width));
    bottom = std::min(bottom, Wide(s.height));
    if (left >= right || top >= bottom) return RECT{};
    return RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right),
                static_cast<LONG>(bottom)};
}

void FillWide(Surface& s, long long left, long long top, long long right, long long bottom,
              uint16_t colour) {
    if (s.format != PixelFormat::Rgb565) return;
    RECT c = OnSurface(s, left, top, right, bottom);
    for (int y = c.top; y < c.bottom; ++y) {
        uint16_t* row = s.Row565(y);
        std::fill(row + c.left, row + c.right, colour);
    }
}

}  // namespace

void Fill(Surface& s, const RECT& r, uint16_t colour) {
    FillWide(s, r.left, r.top, r.right, r.bottom, colour);
}

// Each strip stops at the opposite side, so a thickness beyond the rectangle's size fills it and
// never spills out: with top 0, bottom 10 and t 20, the top strip ends at 10. Corners are painted
// twice in the same colour.
void Frame(Surface& s, const RECT& r, uint16_t colour, int t) {
    if (IsEmpty(r) || t <= 0) return;
    const long long left = r.left, top = r.top, right = r.right, bottom = r.bottom;
    FillWide(s, left, top, right, std::min(bottom, top + t), colour);
    FillWide(s, left, std::max(top, bottom - t), right, bottom, colour);
    FillWide(s, left, top, std::min(right, left + t), bottom, colour);
    FillWide(s, std::max(left, right - t), top, right, bottom, colour);
}

void Copy(Surface& target, const Surface& source, int x, int y, const RECT& clip) {
    if (target.format != PixelFormat::Rgb565 || source.format != PixelFormat::Rgb565) return;
    // The area is the overlap of three rectangles in target coordinates: the source placed at (x,
    // y), the clip and the target itself.
    RECT area =
        OnSurface(target, std::max<long long>(x, clip.left), std::max<long long>(y, clip.top),
                  std::min(static_cast<long long>(x) + source.width, Wide(clip.right)),
                  std::min(static_cast<long long>(y) + source.height, Wide(clip.bottom)));
    if (IsEmpty(area)) return;
    size_t bytes = static_cast<size_t>(area.right - area.left) * sizeof(uint16_t);
    for (int ty = area.top; ty < area.bottom; ++ty) {
        // Both differences lie inside the source, so neither overflows.
        const uint16_t* from = source.Row565(ty - y) + (area.left - x);
        std::memcpy(target.Row565(ty) + area.left, from, bytes);
    }
}

void DrawIcon(Surface& s, const res::IconImage& icon, const RECT& dest) {
    const long long w = Wide(dest.right) - dest.left;
    const long long h = Wide(dest.bottom) - dest.top;
    if (w <= 0 || h <= 0 || icon.width <= 0 || icon.height <= 0) return;
    if (icon.argb.size() < static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height)) {
        return;
    }
    RECT c = OnSurface(s, dest.left, dest.top, dest.right, dest.bottom);
    for (int y = c.top; y < c.bottom; ++y) {
        // Offsets count from dest's own corner, not from the clipped one, so an icon partly off
        // the surface keeps its scale. For a 16-pixel icon drawn 32 high, row 5 reads source row 5
        // * 16 / 32 = 2. As the offset is below h, the result stays below the icon's height.
        long long sy = (Wide(y) - dest.top) * icon.height / h;
        uint16_t* row = s.Row565(y);
        for (int x = c.left; x < c.right; ++x) {
            long long sx = (Wide(x) - dest.left) * icon.width / w;
            uint32_t argb = icon.argb[static_cast<size_t>(sy * icon.width + sx)];
            // Alpha is only a switch here: any value but zero writes the pixel fully opaque.
            if ((argb >> 24) != 0) row[x] = RgbTo565(argb & 0xFFFFFF);
        }
    }
}

void DrawErrorSign(Surface& s, const RECT& dest) {
    // The shorter side sets the disc's diameter, and the disc sits at dest's top left corner. At
    // size 36 the radius is 18, the cross reaches 9 from the centre along both axes, and bar is 4.
    const long long size = std::min(Wide(dest.right) - dest.left, Wide(dest.bottom) - dest.top);
    if (size <= 0) return;
    double radius = size / 2.0;
    double cx = dest.left + radius;
    double cy = dest.top + radius;
    double bar = std::max(1.0, size / 9.0);
    double reach = radius * 0.5;
    RECT c = OnSurface(s, dest.left, dest.top, dest.left + size, dest.top + size);
    for (int y = c.top; y < c.bottom; ++y) {
        for (int x = c.left; x < c.right; ++x) {
            // Half a pixel is added to measure from the pixel's centre, which keeps the disc
            // symmetrical.
            double dx = x + 0.5 - cx;
            double dy = y + 0.5 - cy;
            if (dx * dx + dy * dy > radius * radius) continue;
            bool onCross = std::abs(dx) <= reach && std::abs(dy) <= reach &&
                           (std::abs(dx - dy) <= bar || std::abs(dx + dy) <= bar);
            s.Row565(y)[x] = onCross ? colour::kWindow : colour::kError;
        }
    }
}

}  // namespace sim::display
