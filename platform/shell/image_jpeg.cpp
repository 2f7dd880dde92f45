// JPEG through libjpeg with its default decompression settings, the output
// asked for as RGB, or for a file of inks as CMYK, turned into RGB here. The
// library reports trouble through callbacks that must not return; ours jump
// back to the decode call, which then gives up.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "image_decoders.h"

namespace sim::image {
namespace {

struct ErrorTrap {
    jpeg_error_mgr manager;  // first, so that the library's pointer is ours too
    std::jmp_buf jump;
};

[[noreturn]] void OnFatalError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorTrap*>(info->err)->jump, 1);
}

// Level -1 is a warning about damaged data (a file cut short among them,
// which the library would otherwise pad out with grey). A damaged picture is
// refused rather than shown patched; trace messages are ignored.
void OnMessage(j_common_ptr info, int level) {
    if (level < 0) std::longjmp(reinterpret_cast<ErrorTrap*>(info->err)->jump, 1);
}

void StoreRgbRow(const JSAMPLE* rgb, uint32_t* out, int width) {
    for (int x = 0; x < width; ++x, rgb += 3) {
        out[x] = (uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2];
    }
}

// The share of light that an ink and the black over it let through.
uint32_t LightThrough(JSAMPLE ink, JSAMPLE black, bool inverted) {
    unsigned clear = inverted ? ink : 255u - ink;
    unsigned clearOfBlack = inverted ? black : 255u - black;
    return (clear * clearOfBlack + 127) / 255;
}

void StoreInkRow(const JSAMPLE* cmyk, uint32_t* out, int width, bool inverted) {
    for (int x = 0; x < width; ++x, cmyk += 4) {
        out[x] = (LightThrough(cmyk[0], cmyk[3], inverted) << 16) |
                 (LightThrough(cmyk[1], cmyk[3], inverted) << 8) |
                 LightThrough(cmyk[2], cmyk[3], inverted);
    }
}

// Nothing with a destructor lives in this frame: a jump out of the library
// lands here and only the library's own memory must be given back.
bool Decode(const uint8_t* data, size_t size, Surface* out) {
    jpeg_decompress_struct info;
    ErrorTrap trap;
    info.err = jpeg_std_error(&trap.manager);
    trap.manager.error_exit = OnFatalError;
    trap.manager.emit_message = OnMessage;
    if (setjmp(trap.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    int width = static_cast<int>(info.image_width);
    int height = static_cast<int>(info.image_height);
    if (!SideAllowed(width, height) || !AllocatePicture(out, width, height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Four-channel files hold ink, not light: CMYK, or YCCK, which the
    // library turns into CMYK. Adobe's files, marked by their APP14 segment,
    // store each ink inverted (255 is none); other files store it as it is.
    bool ink = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    bool inverted = info.saw_Adobe_marker;
    info.out_color_space = ink ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&info);
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * info.output_components, 1);
    while (info.output_scanline < info.output_height) {
        int y = static_cast<int>(info.output_scanline);
        jpeg_read_scanlines(&info, row, 1);
        if (ink) {
            StoreInkRow(row[0], out->Row888(y), width, inverted);
        } else {
            StoreRgbRow(row[0], out->Row888(y), width);
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, Surface* out) {
    if (Decode(data, size, out)) return true;
    *out = Surface();
    return false;
}

}  // namespace sim::image
