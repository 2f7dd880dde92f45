// JPEG through libjpeg with its default decompression settings, the output
// asked for as RGB, or for a file of inks as CMYK, turned into RGB here. The
// library reports trouble through callbacks that must not return; ours jump
// back to the decode call, which then gives up.
//
// A large picture is decoded in bands on several cores. Where the file has
// restart markers at whole rows of blocks, each band is a picture of its own
// (jpeg_restarts.h) and the bands share the work evenly. Otherwise the
// entropy-coded data can only be read from its start, so each band's decoder
// reads past the rows above it without making pixels of them (which costs
// most of decoding them) and decodes its own rows. Either way every band runs
// the same arithmetic on the same data as one decoder would: the pixels are
// the same. Only pictures whose components are all at full resolution are
// cut, since upsampling a component looks at the rows beyond a band's edge.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include "image_decoders.h"
#include "jpeg_restarts.h"

namespace sim::image {
namespace {

// Bands worth their thread: below this many rows one decoder is as quick.
constexpr int kMinRowsToCut = 256;
// The share of the rows each band takes, largest first: a later band reads
// past more rows before its own, so it gets fewer of them, and the three
// finish at about the same time.
constexpr double kBandShares[] = {0.64, 0.26, 0.10};
constexpr int kMaxBands = sizeof kBandShares / sizeof kBandShares[0];
// Bands of a picture cut at its restart markers, which cost the same each.
constexpr int kMaxOwnBands = 4;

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

// Rows [from, to) of the picture. Its decoder reads the file, past the rows
// above the band, or a picture of the band's own that starts at row `from`.
// A decoder that reaches the end of what it reads reads it to its end, so
// that a damaged tail is refused as one decoder would refuse it.
struct Band {
    int from = 0;
    int to = 0;
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool own = false;
    bool ok = false;
};

// Decodes the rows of the band's stream up to `to` into the picture's rows
// `shift` further down.
void StoreRows(jpeg_decompress_struct& info, JSAMPARRAY row, const Header& h, Surface* out, int to,
               int shift) {
    while (static_cast<int>(info.output_scanline) < to) {
        int y = static_cast<int>(info.output_scanline) + shift;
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
void DecodeBand(const Header& h, Surface* out, Band* band) {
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
    jpeg_mem_src(&info, band->data, static_cast<unsigned long>(band->size));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = h.ink ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&info);
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * info.output_components, 1);
    int shift = band->own ? band->from : 0;
    if (!band->own && band->from > 0) {
        jpeg_skip_scanlines(&info, static_cast<JDIMENSION>(band->from));
    }
    StoreRows(info, row, h, out, band->to - shift, shift);
    if (band->own || band->to == h.height) {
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

unsigned Cores() {
    return std::thread::hardware_concurrency();
}

// How many bands, and where they start: at whole rows of 8-by-8 blocks, each
// of which the library decodes at once.
int CutIntoBands(const Header& h, const uint8_t* data, size_t size, Band* bands) {
    int count = !h.cuttable || h.height < kMinRowsToCut || Cores() < 2
                    ? 1
                    : static_cast<int>(std::min<unsigned>(Cores(), kMaxBands));
    double total = 0;
    for (int i = 0; i < count; ++i) total += kBandShares[i];
    double reached = 0;
    for (int i = 0; i < count; ++i) {
        reached += kBandShares[i] / total;
        bands[i].from = i == 0 ? 0 : bands[i - 1].to;
        bands[i].to = i == count - 1 ? h.height : static_cast<int>(reached * h.height) / 8 * 8;
        bands[i].data = data;
        bands[i].size = size;
    }
    return count;
}

// The same at restart markers: bands of as many intervals each, as near as
// they go; 0 when the file has no markers to cut at.
int CutAtRestarts(const Header& h, const uint8_t* data, size_t size, RestartMap* map,
                  int* firstInterval) {
    if (!h.cuttable || h.height < kMinRowsToCut || Cores() < 2) return 0;
    try {
        if (!FindRestarts(data, size, h.width, h.height, map)) return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    int intervals = IntervalCount(*map);
    int count = static_cast<int>(
        std::min<unsigned>({Cores(), unsigned{kMaxOwnBands}, static_cast<unsigned>(intervals)}));
    for (int i = 0; i <= count; ++i) firstInterval[i] = i * intervals / count;
    return count < 2 ? 0 : count;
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

// A band's own picture is made in its thread too; a band without memory for
// it fails, as the whole picture would.
void DecodeOwnBand(const uint8_t* data, size_t size, const RestartMap& map, int first, int end,
                   const Header& h, Surface* out, Band* band) {
    std::vector<uint8_t> picture;
    try {
        picture = BandPicture(data, size, map, h.height, first, end);
    } catch (const std::bad_alloc&) {
        band->ok = false;
        return;
    }
    band->data = picture.data();
    band->size = picture.size();
    DecodeBand(h, out, band);
}

// Every band but the first is decoded in a thread of its own, started
// first, while this thread decodes the first; a band whose thread cannot be
// had is decoded here too.
bool DecodeBands(int count, Band* bands, const std::function<void(Band*)>& decode) {
    std::thread helpers[kMaxBands > kMaxOwnBands ? kMaxBands : kMaxOwnBands];
    for (int i = 1; i < count; ++i) {
        try {
            helpers[i] = std::thread(decode, &bands[i]);
        } catch (const std::system_error&) {
            decode(&bands[i]);
        }
    }
    decode(&bands[0]);
    bool ok = bands[0].ok;
    for (int i = 1; i < count; ++i) {
        if (helpers[i].joinable()) helpers[i].join();
        ok = ok && bands[i].ok;
    }
    return ok;
}

// False when the file is not cut at its restart markers; otherwise whether
// every band was decoded.
bool DecodeAtRestarts(const uint8_t* data, size_t size, const Header& h, Surface* out,
                      bool* decoded) {
    RestartMap map;
    int firstInterval[kMaxOwnBands + 1];
    int count = CutAtRestarts(h, data, size, &map, firstInterval);
    if (count == 0) return false;
    Band bands[kMaxOwnBands];
    for (int i = 0; i < count; ++i) {
        bands[i].from = firstInterval[i] * map.rowsPerInterval;
        bands[i].to = i == count - 1 ? h.height : firstInterval[i + 1] * map.rowsPerInterval;
        bands[i].own = true;
    }
    *decoded = DecodeBands(count, bands, [&](Band* band) {
        int i = static_cast<int>(band - bands);
        DecodeOwnBand(data, size, map, firstInterval[i], firstInterval[i + 1], h, out, band);
    });
    return true;
}

bool DecodeFromStart(const uint8_t* data, size_t size, const Header& h, Surface* out) {
    Band bands[kMaxBands];
    int count = CutIntoBands(h, data, size, bands);
    return DecodeBands(count, bands, [&](Band* band) { DecodeBand(h, out, band); });
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, Surface* out) {
    Header h;
    if (!ReadHeaderOf(data, size, &h)) return false;
    if (!AllocateRows(out, h.width, h.height)) return false;
    bool decoded = false;
    if (!DecodeAtRestarts(data, size, h, out, &decoded)) {
        decoded = DecodeFromStart(data, size, h, out);
    }
    if (decoded) return true;
    *out = Surface();
    return false;
}

}  // namespace sim::image
