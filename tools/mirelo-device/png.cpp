// The screenshot as a PNG file, through libpng.
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "destination.h"
#include "tool.h"

namespace mirelo_device {
namespace {

// One row of 5-6-5 words widened to 8 bits a channel, the top bits repeated
// into the low ones so that full intensity stays 255.
void WidenRow(const std::string& pixels, int width, int row, std::vector<png_byte>& rgb) {
    // Rows are packed without padding, so row 2 of a 240-wide image starts at byte 960. `pixels`
    // must hold width * height * 2 bytes, and `rgb` 3 * width.
    const auto* words = reinterpret_cast<const unsigned char*>(pixels.data()) +
                        static_cast<size_t>(row) * width * 2;
    for (int x = 0; x < width; ++x) {
        // The low byte comes first, whatever the host's byte order: bytes 00 F8 give 0xF800, which
        // is red 31, green 0, blue 0.
        unsigned value = words[2 * x] | (unsigned{words[2 * x + 1]} << 8);
        unsigned r = value >> 11, g = (value >> 5) & 63, b = value & 31;
        // Red 16 becomes 128 | 4 = 132, and 31 becomes 248 | 7 = 255. Green has six bits, hence
        // its different shifts.
        rgb[3 * x] = static_cast<png_byte>((r << 3) | (r >> 2));
        rgb[3 * x + 1] = static_cast<png_byte>((g << 2) | (g >> 4));
        rgb[3 * x + 2] = static_cast<png_byte>((b << 3) | (b >> 2));
    }
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

// A name without an extension passes, and case is ignored: "shot" and "shot.PNG" are accepted,
// "shot.jpg" is refused.
int RefuseNonPngName(const std::string& file) {
    std::string extension = std::filesystem::path(file).extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension.empty() || extension == ".png") return kDone;
    std::fprintf(stderr,
                 "mirelo-device: %s: cannot be written (only PNG is written; the name must end "
                 "in .png)\n",
                 file.c_str());
    return kBadArguments;
}

// Every failure returns before Commit or with its result, so true means the whole image was
// written and committed.
bool WritePng(const std::string& file, int width, int height, const std::string& pixels,
              std::string* error) {
    std::unique_ptr<Destination> destination = Destination::Open(file, nullptr, error);
    if (!destination) return false;
    // The stream gets its own duplicate, so closing it leaves the destination's descriptor open.
    int fd = dup(destination->Fd());
    std::unique_ptr<std::FILE, FileCloser> out(fd >= 0 ? fdopen(fd, "wb") : nullptr);
    if (!out) {
        if (fd >= 0) close(fd);
        *error = file + ": cannot be written (" + std::strerror(errno) + ")";
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        *error = "out of memory";
        return false;
    }
    // Allocated before setjmp: a longjmp out of libpng skips no destructor.
    std::vector<png_byte> row(static_cast<size_t>(width) * 3);
    // libpng, given no error handler of ours, reports errors by jumping back here, so this must
    // come before the writing calls.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        *error = file + ": cannot be written (" + std::strerror(errno) + ")";
        return false;
    }
    png_init_io(png, out.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        WidenRow(pixels, width, y, row);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes the last buffered bytes, so a full disk may show only here; it has to
    // precede Commit. release() keeps the deleter from closing the stream twice.
    if (std::fclose(out.release()) != 0) {
        *error = file + ": cannot be written (" + std::strerror(errno) + ")";
        return false;
    }
    return destination->Commit(error);
}

}  // namespace mirelo_device
