// Small picture files made on the spot for the loader's tests: JPEG and PNG
// through their libraries, BMP byte by byte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace sim::testing {

// A picture as 0x00RRGGBB values, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const Bytes& bytes);

// Quality 100, 4:2:0 as the library sets by default, or every channel at full
// resolution when `fullColour`. `grey` writes a one-channel file from the
// pictures' blue channel. A restart marker comes after every `restartBlocks`
// blocks (or rows of them), when given.
struct Restarts {
    int rows = 0;
    int blocks = 0;
};
Bytes JpegBytes(const Picture& picture, bool grey = false, bool fullColour = false,
                Restarts restarts = {});
// The picture as one libjpeg decoder with its defaults makes it of `bytes`.
Picture DecodedByLibjpeg(const Bytes& bytes);

// A four-channel JPEG of inks, each pixel's CMYK taken from its RGB (black
// the darkness of its lightest channel, each ink what is left), written as
// Adobe's programs write it (inverted, with their APP14 marker), turned into
// YCCK the same way, or plain, without the marker; no channel subsampled.
enum class InkJpeg { AdobeCmyk, AdobeYcck, PlainCmyk };
Bytes JpegInkBytes(const Picture& picture, InkJpeg form);

// PNG rows are given as the file stores them (packed samples, 16-bit ones
// big-endian), so that every colour type and depth can be written.
struct PngImage {
    int width = 0;
    int height = 0;
    int colourType = 0;  // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<Bytes> rows;
    std::vector<uint32_t> palette;      // 0x00RRGGBB
    std::vector<uint8_t> transparency;  // tRNS for palette entries
};
Bytes PngBytes(const PngImage& image);
// 8-bit RGB, the common case.
Bytes PngBytes(const Picture& picture, bool interlaced = false);

// An uncompressed BMP: 1, 4 or 8 bits with a colour table of the picture's
// colours, or 24 or 32 bits; bottom row first unless `topDown` (a negative
// height in the header). `bitFields` writes the 32-bit masks explicitly.
Bytes BmpBytes(const Picture& picture, int bitsPerPixel, bool topDown = false,
               bool bitFields = false);

}  // namespace sim::testing
