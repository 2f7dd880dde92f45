// Test fixtures: a memory DC with a bitmap of chosen pixels selected into it,
// freed again when the test is done with it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/surface.h"
#include "gdi/gdi_internal.h"

namespace sim::testing {

// Mono1 takes a whole byte per pixel here, indexed by x just like the wider formats, not eight
// pixels packed into a byte. Values are stored raw, so the casts keep only the low 8 or 16 bits.
inline void SetPixelValue(Surface& surface, int x, int y, uint32_t value) {
    switch (surface.format) {
        case PixelFormat::Mono1:
            surface.RowBytes(y)[x] = static_cast<uint8_t>(value);
            break;
        case PixelFormat::Rgb565:
            surface.Row565(y)[x] = static_cast<uint16_t>(value);
            break;
        case PixelFormat::Rgb888:
            surface.Row888(y)[x] = value;
            break;
    }
}

inline Surface MakeSurface(PixelFormat format, int width, int height, uint32_t fill = 0) {
    Surface surface;
    surface.Allocate(width, height, format);
    // Any nonzero fill becomes 1 for Mono1, so 0xFF fills with 1. MakeRow's own pixels skip this
    // step and must already be 0 or 1.
    uint32_t value = format == PixelFormat::Mono1 ? (fill ? 1 : 0) : fill;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) SetPixelValue(surface, x, y, value);
    }
    return surface;
}

// One row of pixels, given as raw values of the format.
inline Surface MakeRow(PixelFormat format, std::initializer_list<uint32_t> pixels) {
    Surface surface = MakeSurface(format, static_cast<int>(pixels.size()), 1);
    int x = 0;
    for (uint32_t p : pixels) SetPixelValue(surface, x++, 0, p);
    return surface;
}

inline uint32_t PixelAt(const Surface& surface, int x, int y) {
    switch (surface.format) {
        case PixelFormat::Mono1:
            return surface.RowBytes(y)[x];
        case PixelFormat::Rgb565:
            return surface.Row565(y)[x];
        case PixelFormat::Rgb888:
            return surface.Row888(y)[x];
    }
    return 0;
}

// Owns one memory DC and the bitmap selected into it, so a test can blit through dc() and then
// read the result with At().
class Canvas {
  public:
    explicit Canvas(Surface pixels) {
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = gdi::CreateBitmapFromSurface(std::move(pixels));
        SelectObject(dc_, bitmap_);
    }
    ~Canvas() {
        // The DC goes first, because DeleteObject refuses a bitmap that is still selected into a
        // DC.
        DeleteDC(dc_);
        DeleteObject(bitmap_);
    }
    // A copy would hold the same two handles and delete them a second time.
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC dc() const { return dc_; }
    HBITMAP bitmap() const { return bitmap_; }
    // This is the bitmap's own surface, so writes through it change what the DC draws from.
    Surface& pixels() const { return *gdi::BitmapSurface(bitmap_); }
    uint32_t At(int x, int y = 0) const { return PixelAt(pixels(), x, y); }

  private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
};

}  // namespace sim::testing
