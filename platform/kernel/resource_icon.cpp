// Decoding an RT_ICON image into 32-bit pixels with an on/off alpha.
#include <cstring>

#include "kernel/resources.h"

namespace sim::res {
namespace {

constexpr uint32_t kBitmapInfoHeaderSize = 40;
constexpr int kLargestIconSide = 256;
constexpr uint32_t kUncompressed = 0;

struct BitmapHeader {
    uint32_t size;
    int32_t width;
    int32_t height;  // the XOR and AND bitmaps together: twice the icon's height
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t sizeImage;
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t colorsUsed;
    uint32_t colorsImportant;
};
// The header is copied byte for byte from the icon data, so the struct must have no padding and
// exactly the 40 bytes of the stored layout.
static_assert(sizeof(BitmapHeader) == kBitmapInfoHeaderSize);

bool IsPng(std::span<const uint8_t> data) {
    static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return data.size() >= sizeof kSignature &&
           std::memcmp(data.data(), kSignature, sizeof kSignature) == 0;
}

// Rows are padded to whole 32-bit units. A 1-bit row 33 pixels wide takes (33 + 31) / 32 * 4 = 8
// bytes, one of 32 pixels takes 4.
size_t RowStride(int width, int bitsPerPixel) {
    return (static_cast<size_t>(width) * bitsPerPixel + 31) / 32 * 4;
}

// The palette index or packed colour of pixel x in a row of the XOR bitmap.
uint32_t PixelValue(const uint8_t* row, int x, int bitsPerPixel) {
    switch (bitsPerPixel) {
        case 1:
            // The leftmost pixel sits in the highest bit; at 4 bits a pixel it likewise takes the
            // high half of the byte.
            return (row[x / 8] >> (7 - x % 8)) & 1;
        case 4:
            return (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0xF;
        case 8:
            return row[x];
        case 24:
            return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
        default:  // 32
            // The alpha byte is widened to unsigned before the shift, so that values from 0x80 up
            // do not land in the sign bit of an int.
            return row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16) |
                   (static_cast<uint32_t>(row[4 * x + 3]) << 24);
    }
}

bool MaskBit(const uint8_t* row, int x) {
    return (row[x / 8] >> (7 - x % 8)) & 1;
}

// Turns one image into pixels: the palette is read first, because its size fixes where the colour
// bitmap starts, and the mask follows the colours. The row helpers check no bounds themselves;
// they rely on the size checks in Decode and on a header that IsSupported has accepted.
class IconDecoder {
  public:
    IconDecoder(std::span<const uint8_t> data, const BitmapHeader& header)
        : data_(data), header_(header), width_(header.width), height_(header.height / 2) {}

    std::optional<IconImage> Decode() {
        if (!ReadPalette()) return std::nullopt;
        size_t colourSize = RowStride(width_, header_.bitCount) * height_;
        size_t maskSize = RowStride(width_, 1) * height_;
        // For a 16 x 16 image at 32 bits with a 40-byte header and no palette, the colours start
        // at 40 and take 1024 bytes, and the mask takes 64 from offset 1064.
        size_t colourAt = header_.size + palette_.size() * 4;
        if (colourAt + colourSize > data_.size()) return std::nullopt;
        bool hasMask = colourAt + colourSize + maskSize <= data_.size();
        // Must follow the size check above, since AnyAlpha reads every colour row. A 32-bit image
        // whose alpha bytes are all zero falls back to the mask; otherwise it would come out
        // wholly transparent.
        bool useAlpha = header_.bitCount == 32 && AnyAlpha(colourAt);
        // A missing mask is tolerated only when alpha replaces it, so the null mask pointer below
        // is never read.
        if (!hasMask && !useAlpha) return std::nullopt;

        IconImage image;
        image.width = width_;
        image.height = height_;
        image.argb.resize(static_cast<size_t>(width_) * height_);
        for (int y = 0; y < height_; ++y) {
            const uint8_t* colours = ColourRow(colourAt, y);
            const uint8_t* mask = hasMask ? MaskRow(colourAt + colourSize, y) : nullptr;
            uint32_t* out = &image.argb[static_cast<size_t>(y) * width_];
            for (int x = 0; x < width_; ++x) {
                uint32_t value = PixelValue(colours, x, header_.bitCount);
                // Partial alpha is rounded to on or off: 0x7F becomes transparent, 0x80 opaque.
                bool opaque = useAlpha ? (value >> 24) >= 0x80 : !MaskBit(mask, x);
                out[x] = opaque ? 0xFF000000u | Colour(value) : 0;
            }
        }
        return image;
    }

  private:
    bool ReadPalette() {
        if (header_.bitCount > 8) return true;
        // A count of zero stands for the full palette, 16 entries at 4 bits a pixel. A shorter
        // palette moves the colour bitmap forward accordingly.
        uint32_t count = header_.colorsUsed ? header_.colorsUsed : 1u << header_.bitCount;
        if (count > (1u << header_.bitCount)) return false;
        if (header_.size + static_cast<size_t>(count) * 4 > data_.size()) return false;
        const uint8_t* quad = data_.data() + header_.size;
        for (uint32_t i = 0; i < count; ++i, quad += 4) {
            palette_.push_back((quad[2] << 16) | (quad[1] << 8) | quad[0]);
        }
        return true;
    }

    // Rows are stored bottom row first.
    const uint8_t* ColourRow(size_t at, int y) const {
        return data_.data() + at + RowStride(width_, header_.bitCount) * (height_ - 1 - y);
    }
    const uint8_t* MaskRow(size_t at, int y) const {
        return data_.data() + at + RowStride(width_, 1) * (height_ - 1 - y);
    }

    bool AnyAlpha(size_t colourAt) const {
        for (int y = 0; y < height_; ++y) {
            const uint8_t* row = ColourRow(colourAt, y);
            for (int x = 0; x < width_; ++x) {
                if (row[4 * x + 3] != 0) return true;
            }
        }
        return false;
    }

    // An index beyond a shortened palette gives black instead of reading past its end.
    uint32_t Colour(uint32_t value) const {
        if (header_.bitCount > 8) return value & 0xFFFFFF;
        return value < palette_.size() ? palette_[value] : 0;
    }

    std::span<const uint8_t> data_;
    BitmapHeader header_;
    int width_;
    int height_;
    std::vector<uint32_t> palette_;  // 0x00RRGGBB
};

bool IsSupported(const BitmapHeader& header) {
    switch (header.bitCount) {
        case 1:
        case 4:
        case 8:
        case 24:
        case 32:
            break;
        default:
            return false;
    }
    // The stored height covers both bitmaps, so it must be even and may reach 512. A negative
    // height is refused.
    return header.planes == 1 && header.compression == kUncompressed && header.width > 0 &&
           header.width <= kLargestIconSide && header.height > 0 && header.height % 2 == 0 &&
           header.height / 2 <= kLargestIconSide;
}

}  // namespace

std::optional<IconImage> DecodeIconImage(std::span<const uint8_t> data) {
    if (IsPng(data) || data.size() < kBitmapInfoHeaderSize) return std::nullopt;
    BitmapHeader header;
    // Copied rather than cast, as the bytes may not be aligned for the struct; the length check
    // above must come first.
    std::memcpy(&header, data.data(), sizeof header);
    // A header longer than 40 bytes is accepted, and the palette is then looked for after its full
    // stated size.
    if (header.size < kBitmapInfoHeaderSize || header.size > data.size()) return std::nullopt;
    if (!IsSupported(header)) return std::nullopt;
    return IconDecoder(data, header).Decode();
}

}  // namespace sim::res
