// Windows bitmap files: a 14-byte file header, whose last field is where the
// rows start, then a device-independent bitmap (core/dib.h). Uncompressed 1,
// 4, 8, 24 and 32 bits a pixel are read; 32-bit files may also declare the
// usual red, green and blue masks explicitly.
#include <cstdlib>

#include "core/dib.h"
#include "core/little_endian.h"
#include "image_decoders.h"

namespace sim::image {
namespace {

constexpr size_t kFileHeaderSize = 14;

struct Layout {
    int width = 0;
    int height = 0;
    bool topDown = false;
    int bits = 0;
    size_t pixelsAt = 0;
    size_t stride = 0;
    dib::Palette palette{};
};

bool MasksAreStandard(std::span<const uint8_t> file) {
    // The three masks follow the 40-byte header whether they are a separate
    // table or part of a longer header.
    size_t at = kFileHeaderSize + dib::kInfoHeaderSize;
    if (file.size() < at + 12) return false;
    const uint8_t* masks = file.data() + at;
    return le::Load32(masks) == 0x00FF0000 && le::Load32(masks + 4) == 0x0000FF00 &&
           le::Load32(masks + 8) == 0x000000FF;
}

bool ReadLayout(std::span<const uint8_t> file, Layout* layout) {
    dib::InfoHeader info;
    if (file.size() < kFileHeaderSize ||
        !dib::ReadInfoHeader(file.subspan(kFileHeaderSize), &info)) {
        return false;
    }
    long long height = info.height;
    layout->topDown = height < 0;
    height = std::llabs(height);
    if (info.planes != 1 || !SideAllowed(info.width, height) || !dib::BitsReadable(info.bits)) {
        return false;
    }
    layout->width = info.width;
    layout->height = static_cast<int>(height);
    layout->bits = info.bits;

    bool plain = info.compression == dib::kUncompressed;
    bool masked = info.compression == dib::kBitFields && info.bits == 32 && MasksAreStandard(file);
    if (!plain && !masked) return false;
    if (info.bits <= 8 && !dib::ReadPalette(file, kFileHeaderSize + info.size, info.bits,
                                            info.coloursUsed, &layout->palette)) {
        return false;
    }

    layout->pixelsAt = le::Load32(file.data() + 10);
    layout->stride = dib::Stride(layout->width, layout->bits);
    size_t pixelBytes = layout->stride * layout->height;
    return layout->pixelsAt <= file.size() && pixelBytes <= file.size() - layout->pixelsAt;
}

}  // namespace

bool DecodeBmp(const uint8_t* data, size_t size, Surface* out) {
    std::span<const uint8_t> file(data, size);
    Layout layout;
    if (!ReadLayout(file, &layout)) return false;
    if (!AllocatePicture(out, layout.width, layout.height)) return false;
    for (int y = 0; y < layout.height; ++y) {
        int stored = layout.topDown ? y : layout.height - 1 - y;
        const uint8_t* in = data + layout.pixelsAt + layout.stride * stored;
        uint32_t* row = out->Row888(y);
        for (int x = 0; x < layout.width; ++x) {
            row[x] = dib::Colour(dib::PixelValue(in, x, layout.bits), layout.bits, layout.palette);
        }
    }
    return true;
}

}  // namespace sim::image
