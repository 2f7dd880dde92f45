// Pixel surfaces: the storage behind bitmaps, window client areas and the
// screen. Window surfaces and the screen are always RGB 5-6-5.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

enum class PixelFormat {
    Mono1,   // one byte a pixel, 0 or 1
    Rgb565,  // one uint16_t a pixel
    Rgb888,  // one uint32_t a pixel, 0x00RRGGBB
};

struct Surface {
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::Rgb565;
    std::vector<uint8_t> data;  // rows of `stride` bytes, top row first

    int BytesPerPixel() const {
        return format == PixelFormat::Mono1 ? 1 : format == PixelFormat::Rgb565 ? 2 : 4;
    }
    size_t Stride() const { return static_cast<size_t>(width) * BytesPerPixel(); }
    void Allocate(int w, int h, PixelFormat f) {
        width = w < 0 ? 0 : w;
        height = h < 0 ? 0 : h;
        format = f;
        data.assign(Stride() * height, 0);
    }
    uint8_t* RowBytes(int y) { return data.data() + Stride() * y; }
    const uint8_t* RowBytes(int y) const { return data.data() + Stride() * y; }
    uint16_t* Row565(int y) { return reinterpret_cast<uint16_t*>(RowBytes(y)); }
    const uint16_t* Row565(int y) const { return reinterpret_cast<const uint16_t*>(RowBytes(y)); }
    uint32_t* Row888(int y) { return reinterpret_cast<uint32_t*>(RowBytes(y)); }
    const uint32_t* Row888(int y) const { return reinterpret_cast<const uint32_t*>(RowBytes(y)); }
};

// COLORREF is 0x00BBGGRR; the 888 surfaces hold 0x00RRGGBB.
inline uint32_t ColorRefToRgb(uint32_t c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
inline uint16_t RgbTo565(uint32_t rgb) {
    return static_cast<uint16_t>(((rgb >> 8) & 0xF800) | ((rgb >> 5) & 0x07E0) |
                                 ((rgb >> 3) & 0x001F));
}
inline uint32_t Rgb565ToRgb(uint16_t p) {
    uint32_t r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
    return (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
}

}  // namespace sim
