// JPEG through libjpeg with its default decompression settings, the output
// asked for as RGB, or for a file of inks as CMYK, turned into RGB here. The
// library reports trouble through callbacks that must not return; ours jump
// back to the decode call, which then gives up.
//
// A large picture is decoded in bands on several cores. The entropy-coded
// data can only be read from its start, so each band's decoder reads past
// the rows above it without making pixels of them (which costs about half
// of decoding them) and decodes its own rows. Every band therefore runs the
// same arithmetic on the same data as one decoder would: the pixels are the
// same. Only pictures whose components are all at full resolution are cut,
// since upsampling a component looks at the rows beyond a band's edge.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <functional>
#include <system_error>
#include <thread>

#include <jpeglib.h>

#include "image_decoders.h"

namespace sim::image {
namespace {

// Bands worth their thread: below this many rows one decoder is as quick.
constexpr int kMinRowsToCut = 256;
// The share of the rows each band takes, largest first: a later band reads
// past more rows before its own, so it gets fewer of them, and the three
// finish at about the same time.
constexpr double kBandShares[] = {0.64, 0.26, 0.10};
constexpr int kMaxBands = sizeof kBandShares / sizeof kBandShares[0];

struct ErrorTrap {
    jpeg_error_mgr manager;  // first, so that the library's pointer is ours too
    std::jmp_buf jump;
};

[[noreturn]] void OnFatalError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorTrap*>(info->err)->jump, 1);
}

// Level -1 is a warning about damaged data (a file cut short among them,
// which the library would otherwise pad out with grey). A damaged skin is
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

// What the header says, as every band's decoder needs it.
struct Header {
    int width = 0;
    int height = 0;
    bool ink = false;       // four channels of ink, not light
    bool inverted = false;  // Adobe's inverted inks
    bool cuttable = false;  // one scan, every component at full resolution
};

// Four-channel files hold ink, not light: CMYK, or YCCK, which the library
// turns into CMYK. Adobe's files, marked by their APP14 segment, store each
// ink inverted (255 is none); other files store it as it is.
Header ReadHeader(jpeg_decompress_struct& info) {
    Header h;
    h.width = static_cast<int>(info.image_width);
    h.height = static_cast<int>(info.image_height);
    h.ink = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    h.inverted = info.saw_Adobe_marker;
    h.cuttable = !jpeg_has_multiple_scans(&info);
    for (int c = 0; c < info.num_components; ++c) {
        if (info.comp_info[c].h_samp_factor != 1 || info.comp_info[c].v_samp_factor != 1) {
            h.cuttable = false;
        }
    }
    return h;
}

// Rows [from, to) of the picture; the band that reaches the last row also
// reads the data to its end, so that a damaged tail is refused as one
// decoder would refuse it.
struct Band {
    int from = 0;
    int to = 0;
    bool ok = false;
};

void StoreRows(jpeg_decompress_struct& info, JSAMPARRAY row, const Header& h, Surface* out,
               int to) {
    while (static_cast<int>(info.output_scanline) < to) {
        int y = static_cast<int>(info.output_scanline);
        jpeg_read_scanlines(&info, row, 1);
        if (h.ink) {
            StoreInkRow(row[0], out->Row888(y), h.width, h.inverted);
        } else {
            StoreRgbRow(row[0], out->Row888(y), h.width);
        }
    }
}

// Nothing with a destructor lives in this frame: a jump out of the library
// lands here and only the library's own memory must be given back.
void DecodeBand(const uint8_t* data, size_t size, const Header& h, Surface* out, Band* band) {
    jpeg_decompress_struct info;
    ErrorTrap trap;
    info.err = jpeg_std_error(&trap.manager);
    trap.manager.error_exit = OnFatalError;
    trap.manager.emit_message = OnMessage;
    band->ok = false;
    if (setjmp(trap.jump)) {
        jpeg_destroy_decompress(&info);
        return;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = h.ink ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&info);
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * info.output_components, 1);
    if (band->from > 0) jpeg_skip_scanlines(&info, static_cast<JDIMENSION>(band->from));
    StoreRows(info, row, h, out, band->to);
    if (band->to == h.height) {
        jpeg_finish_decompress(&info);
    } else {
        jpeg_abort_decompress(&info);
    }
    jpeg_destroy_decompress(&info);
    band->ok = true;
}

// The header alone, read by a decoder of its own; false when it is damaged
// or the picture is larger than the loader takes.
bool ReadHeaderOf(const uint8_t* data, size_t size, Header* h) {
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
    *h = ReadHeader(info);
    jpeg_destroy_decompress(&info);
    return SideAllowed(h->width, h->height);
}

// How many bands, and where they start: at whole rows of 8-by-8 blocks, each
// of which the library decodes at once.
int CutIntoBands(const Header& h, Band* bands) {
    unsigned cores = std::thread::hardware_concurrency();
    int count = !h.cuttable || h.height < kMinRowsToCut || cores < 2
                    ? 1
                    : static_cast<int>(std::min<unsigned>(cores, kMaxBands));
    double total = 0;
    for (int i = 0; i < count; ++i) total += kBandShares[i];
    double reached = 0;
    for (int i = 0; i < count; ++i) {
        reached += kBandShares[i] / total;
        bands[i].from = i == 0 ? 0 : bands[i - 1].to;
        bands[i].to = i == count - 1 ? h.height : static_cast<int>(reached * h.height) / 8 * 8;
    }
    return count;
}

// The picture, with its values unset: every row is written by one band.
bool AllocateRows(Surface* out, int width, int height) noexcept {
    try {
        out->AllocateUnset(width, height, PixelFormat::Rgb888);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// One band alone is decoded here. More are each decoded in a thread of
// their own while this one waits: a thread that the system puts beside the
// caller on its core would otherwise wait for the caller's band to end. A
// band whose thread cannot be had is decoded here.
bool DecodeBands(const uint8_t* data, size_t size, const Header& h, Surface* out, Band* bands,
                 int count) {
    if (count == 1) {
        DecodeBand(data, size, h, out, &bands[0]);
        return bands[0].ok;
    }
    std::thread helpers[kMaxBands];
    for (int i = 0; i < count; ++i) {
        try {
            helpers[i] = std::thread(DecodeBand, data, size, std::cref(h), out, &bands[i]);
        } catch (const std::system_error&) {
            DecodeBand(data, size, h, out, &bands[i]);
        }
    }
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        if (helpers[i].joinable()) helpers[i].join();
        ok = ok && bands[i].ok;
    }
    return ok;
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, Surface* out) {
    Header h;
    if (!ReadHeaderOf(data, size, &h)) return false;
    Band bands[kMaxBands];
    int count = CutIntoBands(h, bands);
    if (!AllocateRows(out, h.width, h.height)) return false;
    if (DecodeBands(data, size, h, out, bands, count)) return true;
    *out = Surface();
    return false;
}

}  // namespace sim::image
