/*
 * Builds image files in memory for tests and reads or writes whole files. The JPEG and PNG writers
 * feed rows of a picture to libjpeg or libpng, while the BMP writer lays out each header field and
 * pixel row itself. Pixels go in as 0x00RRGGBB and are split into the byte order each format
 * wants. Writers return the finished file as a byte vector, which can go straight to a decoder or
 * to disk. A separate libjpeg decode turns JPEG bytes back into a picture to compare against,
 * since JPEG loses detail.
 */
#include "image_files.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace sim::testing {

// A file that cannot be opened gives an empty vector, the same as an empty file.
Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Opening can fail too, and write does nothing on a failed stream, so this one check after the
    // write reports both.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bytes JpegBytes(const Picture& picture, bool grey, bool fullColour, Restarts restarts) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The standard handler prints the message and exits the process on a fatal error, so no return
    // codes are checked below. It must be in place before the create call, which can itself raise
    // an error.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer makes libjpeg allocate and grow one with malloc. `buffer` and
    // `size` are final only after jpeg_finish_compress.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; quality, sampling and restarts
    // come after, or this call would overwrite them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    // Component 0 is luma, which the defaults sample at 2 x 2 against 1 x 1 for chroma in a colour
    // file. Lowering it to 1 x 1 puts all components at the same resolution.
    if (fullColour) info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
    // When rows is above zero, libjpeg works out the interval from it and ignores
    // restart_interval. Blocks here are MCUs: at full colour a picture 24 pixels wide has three
    // per row, so blocks = 6 restarts every two rows.
    info.restart_in_rows = restarts.rows;
    info.restart_interval = static_cast<unsigned>(restarts.blocks);
    jpeg_start_compress(&info, TRUE);
    // Sized for RGB; a grey picture uses just the first `width` bytes.
    Bytes row(static_cast<size_t>(picture.width) * 3);
    while (info.next_scanline < info.image_height) {
        int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < picture.width; ++x) {
            uint32_t p = picture.At(x, y);
            if (grey) {
                row[x] = static_cast<uint8_t>(p);
            } else {
                row[3 * x] = static_cast<uint8_t>(p >> 16);
                row[3 * x + 1] = static_cast<uint8_t>(p >> 8);
                row[3 * x + 2] = static_cast<uint8_t>(p);
            }
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The buffer belongs to the caller, not to the compressor, so it outlives the destroy call and
    // is copied before being freed.
    Bytes bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

Picture DecodedByLibjpeg(const Bytes& bytes) {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // Reading the header picks a default output colour space, so this override has to follow it. A
    // grey file then also comes out as three equal channels, which the three-byte rows below rely
    // on.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    Picture picture{static_cast<int>(info.output_width), static_cast<int>(info.output_height), {}};
    Bytes row(static_cast<size_t>(picture.width) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        for (int x = 0; x < picture.width; ++x) {
            picture.pixels.push_back(uint32_t{row[3 * x]} << 16 | uint32_t{row[3 * x + 1]} << 8 |
                                     row[3 * x + 2]);
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return picture;
}

namespace {

// C, M, Y and K from 0 (no ink) to 255.
void InksOf(uint32_t rgb, uint8_t* cmyk) {
    const int light[3] = {int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF)};
    const int lightest = std::max({light[0], light[1], light[2]});
    for (int i = 0; i < 3; ++i) {
        // For 0x3366CC the lightest channel is 204, giving C = 153 * 255 / 204 = 191, M = 127, Y =
        // 0 and K = 51. Black has no lightest channel to divide by, so it becomes K = 255 alone.
        cmyk[i] = lightest == 0 ? 0 : uint8_t((lightest - light[i]) * 255 / lightest);
    }
    cmyk[3] = uint8_t(255 - lightest);
}

}  // namespace

Bytes JpegInkBytes(const Picture& picture, InkJpeg form) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    // This call also resets the sampling factors and switches the Adobe marker on for both
    // four-channel spaces, so the marker and sampling settings must come after it.
    jpeg_set_colorspace(&info, form == InkJpeg::AdobeYcck ? JCS_YCCK : JCS_CMYK);
    info.write_Adobe_marker = form != InkJpeg::PlainCmyk;
    for (int i = 0; i < 4; ++i) {  // no subsampling, so that flat blocks stay flat
        info.comp_info[i].h_samp_factor = 1;
        info.comp_info[i].v_samp_factor = 1;
    }
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    Bytes row(static_cast<size_t>(picture.width) * 4);
    while (info.next_scanline < info.image_height) {
        int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < picture.width; ++x) {
            uint8_t* inks = &row[4 * static_cast<size_t>(x)];
            InksOf(picture.At(x, y), inks);
            if (form != InkJpeg::PlainCmyk) {
                // With the marker, 255 means no ink, and libjpeg does not invert by itself: a cyan
                // of 191 is handed over as 64.
                for (int i = 0; i < 4; ++i) inks[i] = uint8_t(255 - inks[i]);
            }
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

namespace {

// libpng calls this for each piece of output, in file order; the io pointer is the vector given to
// png_set_write_fn.
void AppendToBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

}  // namespace

Bytes PngBytes(const PngImage& image) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // No jump buffer: a fixture libpng cannot write ends the test run.
    png_set_write_fn(png, &out, AppendToBytes, nullptr);
    // The header comes first because the palette and transparency calls are checked against its
    // colour type and depth.
    png_set_IHDR(png, info, image.width, image.height, image.bitDepth, image.colourType,
                 image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    for (uint32_t c : image.palette) {
        palette.push_back({static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8),
                           static_cast<png_byte>(c)});
    }
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!image.transparency.empty()) {
        // There may be fewer entries than palette colours; the remaining colours count as opaque.
        png_set_tRNS(png, info, image.transparency.data(),
                     static_cast<int>(image.transparency.size()), nullptr);
    }
    std::vector<png_bytep> rows;
    // These pointers borrow the image's own rows, which libpng only reads here. There must be
    // `height` rows, each long enough for width and depth, since libpng cannot check their
    // lengths. Interlaced images are given as full rows too; libpng picks out the passes.
    for (const Bytes& row : image.rows) rows.push_back(const_cast<png_bytep>(row.data()));
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes PngBytes(const Picture& picture, bool interlaced) {
    PngImage image;
    image.width = picture.width;
    image.height = picture.height;
    // The depth stays at PngImage's default of 8, matching the three bytes per pixel appended
    // below.
    image.colourType = PNG_COLOR_TYPE_RGB;
    image.interlaced = interlaced;
    for (int y = 0; y < picture.height; ++y) {
        Bytes row;
        for (int x = 0; x < picture.width; ++x) {
            uint32_t p = picture.At(x, y);
            row.insert(row.end(), {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                                   static_cast<uint8_t>(p)});
        }
        image.rows.push_back(row);
    }
    return PngBytes(image);
}

namespace {

void PutWord(Bytes& out, uint32_t value, int bytes) {
    // Lowest byte first, as BMP stores numbers: 0x1234 in two bytes becomes 34 12.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

Bytes BmpBytes(const Picture& picture, int bits, bool topDown, bool bitFields) {
    std::vector<uint32_t> table;
    // Colours enter the table in order of first appearance, and a pixel's index is its place
    // there. An index has to fit in `bits`, so the picture may hold at most 2^bits colours.
    if (bits <= 8) {
        for (uint32_t p : picture.pixels) {
            if (std::find(table.begin(), table.end(), p) == table.end()) table.push_back(p);
        }
    }
    // Rows are padded to a multiple of four bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32
    // = 3 words, so 12 bytes with 3 of padding.
    size_t stride = (static_cast<size_t>(picture.width) * bits + 31) / 32 * 4;
    // Also the offset of the pixel data, so it must count everything written before the rows: both
    // headers, the optional masks and four bytes per table colour. Six colours without masks give
    // 54 + 24 = 78.
    uint32_t headerBytes = 14 + 40 + (bitFields ? 12 : 0) + static_cast<uint32_t>(table.size()) * 4;
    uint32_t fileBytes = headerBytes + static_cast<uint32_t>(stride * picture.height);

    Bytes out;
    out.insert(out.end(), {'B', 'M'});
    PutWord(out, fileBytes, 4);
    PutWord(out, 0, 4);
    PutWord(out, headerBytes, 4);
    PutWord(out, 40, 4);
    PutWord(out, static_cast<uint32_t>(picture.width), 4);
    // A negative height goes out in two's complement, so -2 is written as 0xFFFFFFFE.
    PutWord(out, static_cast<uint32_t>(topDown ? -picture.height : picture.height), 4);
    PutWord(out, 1, 2);
    PutWord(out, static_cast<uint32_t>(bits), 2);
    // 3 is BI_BITFIELDS, which announces the three masks after the header; 0 is plain uncompressed
    // data.
    PutWord(out, bitFields ? 3 : 0, 4);
    PutWord(out, static_cast<uint32_t>(stride * picture.height), 4);
    PutWord(out, 2835, 4);
    PutWord(out, 2835, 4);
    PutWord(out, static_cast<uint32_t>(table.size()), 4);
    PutWord(out, 0, 4);
    if (bitFields) {
        PutWord(out, 0x00FF0000, 4);
        PutWord(out, 0x0000FF00, 4);
        PutWord(out, 0x000000FF, 4);
    }
    for (uint32_t c : table) PutWord(out, c, 4);  // blue, green, red, 0 in the file

    for (int row = 0; row < picture.height; ++row) {
        // Bottom-up files start with the last picture row: at height 2, file row 0 holds y = 1.
        int y = topDown ? row : picture.height - 1 - row;
        // Zero filling supplies the padding and lets the packed indices below be merged in with
        // OR.
        Bytes line(stride, 0);
        for (int x = 0; x < picture.width; ++x) {
            uint32_t p = picture.At(x, y);
            if (bits <= 8) {
                auto index =
                    static_cast<uint32_t>(std::find(table.begin(), table.end(), p) - table.begin());
                int bit = x * bits;
                // The leftmost pixel takes the highest bits. At 4 bits, x = 0 shifts by 4 and x =
                // 1 by 0 within byte 0; at 1 bit, x = 9 lands in byte 1, shifted by 6.
                line[bit / 8] |= static_cast<uint8_t>(index << (8 - bits - bit % 8));
            } else {
                uint8_t* at = line.data() + x * (bits / 8);
                at[0] = static_cast<uint8_t>(p);
                at[1] = static_cast<uint8_t>(p >> 8);
                at[2] = static_cast<uint8_t>(p >> 16);
                if (bits == 32) at[3] = 0xFF;  // whatever is there is not colour
            }
        }
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

}  // namespace sim::testing
