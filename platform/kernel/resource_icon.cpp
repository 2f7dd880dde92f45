// Decoding an RT_ICON image into 32-bit pixels with an on/off alpha: a
// device-independent bitmap (core/dib.h) whose height counts the colour
// bitmap and the mask below it together.
#include <cstring>

#include "core/dib.h"
#include "kernel/resources.h"

namespace sim::res {
namespace {

constexpr int kLargestIconSide = 256;

bool IsPng(std::span<const uint8_t> data) {
    static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return data.size() >= sizeof kSignature &&
           std::memcmp(data.data(), kSignature, sizeof kSignature) == 0;
}

// The stored height covers the colour bitmap and the mask, so it has to be even and may reach 512
// for a 256-pixel icon. Negative heights, which mark top-down bitmaps, are turned away because the
// row lookups below assume bottom row first.
bool IsSupported(const dib::InfoHeader& header) {
    return dib::BitsReadable(header.bits) && header.planes == 1 &&
           header.compression == dib::kUncompressed && header.width > 0 &&
           header.width <= kLargestIconSide && header.height > 0 && header.height % 2 == 0 &&
           header.height / 2 <= kLargestIconSide;
}

}  // namespace

std::optional<IconImage> DecodeIconImage(std::span<const uint8_t> data) {
    dib::InfoHeader header;
    if (IsPng(data) || !dib::ReadInfoHeader(data, &header) || !IsSupported(header)) {
        return std::nullopt;
    }
    int bits = header.bits;
    int width = header.width;
    int height = header.height / 2;
    dib::Palette palette{};
    size_t colourAt = header.size;
    if (bits <= 8) {
        // A colour count of zero means a full palette: at 4 bits, 1u << 4 = 16 entries, which puts
        // the colour bitmap 64 bytes after the header.
        uint32_t entries = header.coloursUsed ? header.coloursUsed : 1u << bits;
        if (!dib::ReadPalette(data, colourAt, bits, header.coloursUsed, &palette)) {
            return std::nullopt;
        }
        colourAt += size_t{entries} * 4;
    }
    size_t colourStride = dib::Stride(width, bits);
    size_t maskStride = dib::Stride(width, 1);
    size_t colourSize = colourStride * height;
    size_t maskSize = maskStride * height;
    if (colourAt + colourSize > data.size()) return std::nullopt;
    // A missing mask is not yet an error here; it becomes one only when the alpha scan below finds
    // nothing to use in its place.
    bool hasMask = colourAt + colourSize + maskSize <= data.size();
    // Rows are stored bottom row first.
    auto colourRow = [&](int y) {
        return data.data() + colourAt + colourStride * (height - 1 - y);
    };
    auto maskRow = [&](int y) {
        return data.data() + colourAt + colourSize + maskStride * (height - 1 - y);
    };
    // One non-zero alpha byte anywhere switches the whole image to alpha. A 32-bit image whose
    // alpha bytes are all zero would otherwise come out wholly transparent, so it falls back to
    // the mask.
    bool useAlpha = false;
    for (int y = 0; bits == 32 && y < height && !useAlpha; ++y) {
        for (int x = 0; x < width && !useAlpha; ++x) useAlpha = colourRow(y)[4 * x + 3] != 0;
    }
    if (!hasMask && !useAlpha) return std::nullopt;

    IconImage image;
    image.width = width;
    image.height = height;
    image.argb.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const uint8_t* colours = colourRow(y);
        const uint8_t* mask = hasMask ? maskRow(y) : nullptr;
        uint32_t* out = &image.argb[static_cast<size_t>(y) * width];
        for (int x = 0; x < width; ++x) {
            uint32_t value = dib::PixelValue(colours, x, bits);
            // The mask pointer may be null, but it is read only without alpha, and the check above
            // has then made sure that the mask exists. Alpha is cut at half: 0x7F gives a
            // transparent pixel, 0x80 an opaque one.
            bool opaque = useAlpha ? (value >> 24) >= 0x80 : dib::PixelValue(mask, x, 1) == 0;
            out[x] = opaque ? 0xFF000000u | dib::Colour(value, bits, palette) : 0;
        }
    }
    return image;
}

}  // namespace sim::res
