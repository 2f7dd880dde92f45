// PNG through libpng. Every colour type comes out as 8-bit RGB: palettes and
// grey are expanded, 16-bit samples scaled down, and an alpha channel (or a
// transparent palette entry) is dropped, so each pixel keeps the colour it
// was stored with. Skins key transparency on an exact colour, which blending
// with a background would disturb.
#include <png.h>

#include <cstring>
#include <vector>

#include "image_decoders.h"

namespace sim::image {
namespace {

struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t offset;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > reader->size - reader->offset) png_error(png, "file cut short");
    std::memcpy(out, reader->data + reader->offset, length);
    reader->offset += length;
}

[[noreturn]] void OnError(png_structp png, png_const_charp /*message*/) {
    png_longjmp(png, 1);
}
void OnWarning(png_structp /*png*/, png_const_charp /*message*/) {}

// The decoded rows; owned by the caller of ReadPng, so that a jump out of
// the library skips no destructor.
struct Rows {
    std::vector<uint8_t> bytes;
    std::vector<png_bytep> pointers;
    int width = 0;
    int height = 0;
    int channels = 0;

    bool Allocate(int w, int h, int perPixel, size_t rowBytes) noexcept {
        try {
            bytes.assign(rowBytes * h, 0);
            pointers.resize(h);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (int y = 0; y < h; ++y) pointers[y] = bytes.data() + rowBytes * y;
        width = w;
        height = h;
        channels = perPixel;
        return true;
    }
};

// libpng takes a chunk's stated length on trust and asks for that much
// memory before reading it, so a file of a hundred bytes could claim 2 GB.
// The whole file is here: a chunk that claims more than the file holds means
// a cut or forged file, refused before libpng sees it.
bool ChunksFitFile(const uint8_t* data, size_t size) {
    constexpr size_t kSignature = 8;
    constexpr size_t kFraming = 12;  // length, type and checksum
    size_t at = kSignature;
    while (size - at >= kFraming) {
        size_t length = (size_t{data[at]} << 24) | (size_t{data[at + 1]} << 16) |
                        (size_t{data[at + 2]} << 8) | data[at + 3];
        if (length > size - at - kFraming) return false;
        if (std::memcmp(data + at + 4, "IEND", 4) == 0) return true;
        at += kFraming + length;
    }
    return false;
}

void AskForRgb(png_structp png, int colourType, int bitDepth) {
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (bitDepth == 16) png_set_scale_16(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    png_set_strip_alpha(png);
    png_set_interlace_handling(png);
}

bool ReadPng(const uint8_t* data, size_t size, Rows* rows) {
    if (size < 8 || !ChunksFitFile(data, size)) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    MemoryReader reader{data, size, 0};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, ReadFromMemory);
    png_set_user_limits(png, device::kMaxScreenSide, device::kMaxScreenSide);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
    AskForRgb(png, colourType, bitDepth);
    png_read_update_info(png, info);

    int channels = png_get_channels(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    bool usable = SideAllowed(width, height) && png_get_bit_depth(png, info) == 8 &&
                  (channels == 3 || channels == 4) && rowBytes >= size_t{width} * channels;
    if (!usable || !rows->Allocate(width, height, channels, rowBytes)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_read_image(png, rows->pointers.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

bool DecodePng(const uint8_t* data, size_t size, Surface* out) {
    Rows rows;
    if (!ReadPng(data, size, &rows) || !AllocatePicture(out, rows.width, rows.height)) {
        return false;
    }
    for (int y = 0; y < rows.height; ++y) {
        const uint8_t* in = rows.pointers[y];
        uint32_t* to = out->Row888(y);
        for (int x = 0; x < rows.width; ++x, in += rows.channels) {
            to[x] = (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
        }
    }
    return true;
}

}  // namespace sim::image
