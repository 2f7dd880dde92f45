#include "core/dib.h"

#include "core/little_endian.h"

namespace sim::dib {

bool ReadInfoHeader(std::span<const uint8_t> bytes, InfoHeader* header) {
    if (bytes.size() < kInfoHeaderSize) return false;
    const uint8_t* p = bytes.data();
    header->size = le::Load32(p);
    header->width = le::Load<int32_t>(p + 4);
    header->height = le::Load<int32_t>(p + 8);
    header->planes = le::Load16(p + 12);
    header->bits = le::Load16(p + 14);
    header->compression = le::Load32(p + 16);
    header->coloursUsed = le::Load32(p + 32);
    return header->size >= kInfoHeaderSize && header->size <= bytes.size();
}

bool BitsReadable(int bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32;
}

size_t Stride(int width, int bits) {
    return (static_cast<size_t>(width) * bits + 31) / 32 * 4;
}

bool ReadPalette(std::span<const uint8_t> bytes, size_t at, int bits, uint32_t used,
                 Palette* palette) {
    palette->fill(0);
    uint32_t capacity = 1u << bits;
    uint32_t entries = used == 0 ? capacity : used;
    if (entries > capacity || at > bytes.size() || (bytes.size() - at) / 4 < entries) {
        return false;
    }
    const uint8_t* quad = bytes.data() + at;
    for (uint32_t i = 0; i < entries; ++i, quad += 4) {
        (*palette)[i] = (uint32_t{quad[2]} << 16) | (uint32_t{quad[1]} << 8) | quad[0];
    }
    return true;
}

uint32_t PixelValue(const uint8_t* row, int x, int bits) {
    switch (bits) {
        case 1:
            return (row[x / 8] >> (7 - x % 8)) & 1;
        case 4:
            return (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0xF;
        case 8:
            return row[x];
        case 24:
            return uint32_t{row[3 * x]} | (uint32_t{row[3 * x + 1]} << 8) |
                   (uint32_t{row[3 * x + 2]} << 16);
        default:  // 32
            return le::Load32(row + 4 * static_cast<size_t>(x));
    }
}

}  // namespace sim::dib
