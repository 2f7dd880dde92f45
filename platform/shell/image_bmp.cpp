// Windows bitmap files: a 14-byte file header, an information header of 40
// bytes or one of its longer successors, an optional colour table, then the
// rows, each padded to four bytes, bottom row first unless the height is
// negative. Uncompressed 1, 4, 8, 24 and 32 bits a pixel are read; 32-bit
// files may also declare the usual red, green and blue masks explicitly.
#include <array>
#include <cstdlib>

#include "image_decoders.h"

namespace sim::image {
namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kUncompressed = 0;
constexpr uint32_t kBitFields = 3;

uint16_t Word(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Dword(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
int32_t Long(const uint8_t* p) {
    return static_cast<int32_t>(Dword(p));
}

struct Layout {
    int width = 0;
    int height = 0;
    bool topDown = false;
    int bits = 0;
    size_t pixelsAt = 0;
    size_t stride = 0;
    std::array<uint32_t, 256> palette{};  // 0x00RRGGBB; entries past the table stay black
};

bool MasksAreStandard(const uint8_t* data, size_t size) {
    // The three masks follow the 40-byte header whether they are a separate
    // table or part of a longer header.
    size_t at = kFileHeaderSize + kInfoHeaderSize;
    if (size < at + 12) return false;
    return Dword(data + at) == 0x00FF0000 && Dword(data + at + 4) == 0x0000FF00 &&
           Dword(data + at + 8) == 0x000000FF;
}

bool ReadPalette(const uint8_t* data, size_t size, size_t at, uint32_t used, Layout* layout) {
    uint32_t capacity = 1u << layout->bits;
    uint32_t entries = used == 0 ? capacity : used;
    if (entries > capacity || at + size_t{entries} * 4 > size) return false;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* quad = data + at + i * 4;  // blue, green, red, unused
        layout->palette[i] = (uint32_t{quad[2]} << 16) | (uint32_t{quad[1]} << 8) | quad[0];
    }
    return true;
}

bool ReadLayout(const uint8_t* data, size_t size, Layout* layout) {
    if (size < kFileHeaderSize + kInfoHeaderSize) return false;
    const uint8_t* info = data + kFileHeaderSize;
    uint32_t infoSize = Dword(info);
    if (infoSize < kInfoHeaderSize || infoSize > size - kFileHeaderSize) return false;

    long long width = Long(info + 4);
    long long height = Long(info + 8);
    uint16_t planes = Word(info + 12);
    layout->bits = Word(info + 14);
    uint32_t compression = Dword(info + 16);
    uint32_t coloursUsed = Dword(info + 32);

    layout->topDown = height < 0;
    height = std::llabs(height);
    if (planes != 1 || !SideAllowed(width, height)) return false;
    layout->width = static_cast<int>(width);
    layout->height = static_cast<int>(height);

    switch (layout->bits) {
        case 1:
        case 4:
        case 8:
        case 24:
        case 32:
            break;
        default:
            return false;
    }
    bool plain = compression == kUncompressed;
    bool masked = compression == kBitFields && layout->bits == 32 && MasksAreStandard(data, size);
    if (!plain && !masked) return false;
    if (layout->bits <= 8 &&
        !ReadPalette(data, size, kFileHeaderSize + infoSize, coloursUsed, layout)) {
        return false;
    }

    layout->pixelsAt = Dword(data + 10);
    layout->stride = (size_t(layout->width) * layout->bits + 31) / 32 * 4;
    size_t pixelBytes = layout->stride * layout->height;
    return layout->pixelsAt <= size && pixelBytes <= size - layout->pixelsAt;
}

void DecodeRow(const Layout& layout, const uint8_t* in, uint32_t* out) {
    int w = layout.width;
    switch (layout.bits) {
        case 1:
            for (int x = 0; x < w; ++x) out[x] = layout.palette[(in[x / 8] >> (7 - x % 8)) & 1];
            break;
        case 4:
            for (int x = 0; x < w; ++x) {
                out[x] = layout.palette[(in[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F];
            }
            break;
        case 8:
            for (int x = 0; x < w; ++x) out[x] = layout.palette[in[x]];
            break;
        case 24:
            for (int x = 0; x < w; ++x, in += 3) {
                out[x] = (uint32_t{in[2]} << 16) | (uint32_t{in[1]} << 8) | in[0];
            }
            break;
        case 32:
            for (int x = 0; x < w; ++x, in += 4) {
                out[x] = (uint32_t{in[2]} << 16) | (uint32_t{in[1]} << 8) | in[0];
            }
            break;
    }
}

}  // namespace

bool DecodeBmp(const uint8_t* data, size_t size, Surface* out) {
    Layout layout;
    if (!ReadLayout(data, size, &layout)) return false;
    if (!AllocatePicture(out, layout.width, layout.height)) return false;
    for (int y = 0; y < layout.height; ++y) {
        int stored = layout.topDown ? y : layout.height - 1 - y;
        DecodeRow(layout, data + layout.pixelsAt + layout.stride * stored, out->Row888(y));
    }
    return true;
}

}  // namespace sim::image
