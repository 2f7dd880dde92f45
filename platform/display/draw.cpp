#include "display/draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/display.h"

namespace sim::display {

int Scaled(int vgaPixels) {
    return std::max(1, vgaPixels * BarHeight() / 52);
}

RECT Intersect(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

bool IsEmpty(const RECT& r) {
    return r.left >= r.right || r.top >= r.bottom;
}

RECT Union(const RECT& a, const RECT& b) {
    if (IsEmpty(a)) return b;
    if (IsEmpty(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

bool Contains(const RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

void Fill(Surface& s, const RECT& r, uint16_t colour) {
    RECT c = Intersect(r, RECT{0, 0, s.width, s.height});
    for (int y = c.top; y < c.bottom; ++y) {
        uint16_t* row = s.Row565(y);
        std::fill(row + c.left, row + c.right, colour);
    }
}

void Frame(Surface& s, const RECT& r, uint16_t colour, int t) {
    Fill(s, RECT{r.left, r.top, r.right, r.top + t}, colour);
    Fill(s, RECT{r.left, r.bottom - t, r.right, r.bottom}, colour);
    Fill(s, RECT{r.left, r.top, r.left + t, r.bottom}, colour);
    Fill(s, RECT{r.right - t, r.top, r.right, r.bottom}, colour);
}

void Copy(Surface& target, const Surface& source, int x, int y, const RECT& clip) {
    RECT area = Intersect(RECT{x, y, x + source.width, y + source.height}, clip);
    area = Intersect(area, RECT{0, 0, target.width, target.height});
    if (IsEmpty(area)) return;
    size_t bytes = static_cast<size_t>(area.right - area.left) * sizeof(uint16_t);
    for (int ty = area.top; ty < area.bottom; ++ty) {
        const uint16_t* from = source.Row565(ty - y) + (area.left - x);
        std::memcpy(target.Row565(ty) + area.left, from, bytes);
    }
}

void DrawIcon(Surface& s, const res::IconImage& icon, const RECT& dest) {
    int w = dest.right - dest.left;
    int h = dest.bottom - dest.top;
    if (w <= 0 || h <= 0 || icon.width <= 0 || icon.height <= 0) return;
    RECT c = Intersect(dest, RECT{0, 0, s.width, s.height});
    for (int y = c.top; y < c.bottom; ++y) {
        int sy = (y - dest.top) * icon.height / h;
        uint16_t* row = s.Row565(y);
        for (int x = c.left; x < c.right; ++x) {
            int sx = (x - dest.left) * icon.width / w;
            uint32_t argb = icon.argb[static_cast<size_t>(sy) * icon.width + sx];
            if ((argb >> 24) != 0) row[x] = RgbTo565(argb & 0xFFFFFF);
        }
    }
}

void DrawErrorSign(Surface& s, const RECT& dest) {
    int size = std::min(dest.right - dest.left, dest.bottom - dest.top);
    if (size <= 0) return;
    double radius = size / 2.0;
    double cx = dest.left + radius;
    double cy = dest.top + radius;
    double bar = std::max(1.0, size / 9.0);
    double reach = radius * 0.5;
    RECT c = Intersect(RECT{dest.left, dest.top, dest.left + size, dest.top + size},
                       RECT{0, 0, s.width, s.height});
    for (int y = c.top; y < c.bottom; ++y) {
        for (int x = c.left; x < c.right; ++x) {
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
