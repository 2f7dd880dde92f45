// Device-independent bitmaps, as bitmap files and icons hold them: an
// information header of 40 bytes or one of its longer successors, a colour
// table for 8 bits a pixel or fewer, then rows padded to four bytes, bottom
// row first unless the height is negative.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace sim::dib {

constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kUncompressed = 0;
constexpr uint32_t kBitFields = 3;  // 32 bits with explicit red, green and blue masks

struct InfoHeader {
    uint32_t size = 0;  // of the header itself: where the colour table starts
    int32_t width = 0, height = 0;
    uint16_t planes = 0, bits = 0;
    uint32_t compression = 0, coloursUsed = 0;
};

// The header at the start of `bytes`; false when it is short or says it is
// shorter than 40 bytes or longer than `bytes`.
bool ReadInfoHeader(std::span<const uint8_t> bytes, InfoHeader* header);

// 1, 4, 8, 24 or 32 bits a pixel.
bool BitsReadable(int bits);

// Bytes in one row, padding included.
size_t Stride(int width, int bits);

// 0x00RRGGBB; entries past the table stay black.
using Palette = std::array<uint32_t, 256>;

// The colour table at `at`: `used` entries of blue, green, red and an unused
// byte, or all that the depth allows when `used` is 0. False when more than
// that are used, or the table does not fit in `bytes`.
bool ReadPalette(std::span<const uint8_t> bytes, size_t at, int bits, uint32_t used,
                 Palette* palette);

// Pixel x of a row as stored: a palette index up to 8 bits a pixel, else its
// colour, 0x00RRGGBB, with the fourth byte of a 32-bit pixel on top.
uint32_t PixelValue(const uint8_t* row, int x, int bits);

// The colour of a stored value, 0x00RRGGBB.
inline uint32_t Colour(uint32_t value, int bits, const Palette& palette) {
    return bits <= 8 ? palette[value & 0xFF] : value & 0xFFFFFF;
}

}  // namespace sim::dib
