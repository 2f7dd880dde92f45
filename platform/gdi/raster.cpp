/*
 * Moves rows of pixels between surfaces, changing their format and combining them with what is
 * already there. BlitRow and BlitRows choose the path from the plan: equal formats are combined
 * directly, a copy between formats is converted straight into the destination, and AND or OR
 * between formats goes through a scratch row. GatherRow and GatherEvenly only pick columns and
 * keep the format. The templates work on whole pixels of 1, 2 or 4 bytes, monochrome taking a full
 * byte per pixel, and no length or column is checked here.
 */
#include "raster.h"

#include <cstring>

namespace sim::gdi {
namespace {

// The loops below are written so that the compiler can vectorise them: plain
// indexed arrays that do not alias, no calls, no branches on the pixel.

void Rgb888To565(const uint32_t* __restrict in, uint16_t* __restrict out, int count) {
    for (int i = 0; i < count; ++i) {
        uint32_t p = in[i];
        // Each channel keeps its top bits and drops the rest without rounding: 0xFF8040 gives
        // 0xF800 | 0x0400 | 0x0008 = 0xFC08.
        out[i] =
            static_cast<uint16_t>(((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F));
    }
}

void Rgb565To888(const uint16_t* __restrict in, uint32_t* __restrict out, int count) {
    for (int i = 0; i < count; ++i) out[i] = Rgb565ToRgb(in[i]);
}

template <class Pixel>
void ColourToMono(const Pixel* __restrict in, uint8_t* __restrict out, int count, uint32_t key) {
    // The match is exact over the whole pixel, so for 32-bit pixels the top byte counts too and
    // must equal the key's.
    auto match = static_cast<Pixel>(key);
    for (int i = 0; i < count; ++i) out[i] = in[i] == match ? 1 : 0;
}

template <class Pixel>
void MonoToColour(const uint8_t* __restrict in, Pixel* __restrict out, int count, uint32_t one,
                  uint32_t zero) {
    auto set = static_cast<Pixel>(one), clear = static_cast<Pixel>(zero);
    // Any non-zero byte counts as 1, not just the value 1 itself.
    for (int i = 0; i < count; ++i) out[i] = in[i] ? set : clear;
}

template <class Pixel>
void Combine(Rop rop, const Pixel* __restrict in, Pixel* __restrict out, int count) {
    switch (rop) {
        case Rop::Copy:
            std::memcpy(out, in, sizeof(Pixel) * count);
            break;
        case Rop::And:
            for (int i = 0; i < count; ++i) out[i] &= in[i];
            break;
        case Rop::Or:
            for (int i = 0; i < count; ++i) out[i] |= in[i];
            break;
    }
}

// AND and OR work on bytes alike whatever the pixels are, so one loop over
// bytes serves every format, built for the wider vector units as well and
// picked by the processor it runs on.
__attribute__((target_clones("avx2", "default"))) void CombineBytes(Rop rop, const RowBlock& b,
                                                                    size_t rowBytes) {
    // Anything but And is treated as Or, so Copy must not come here; CombineRows keeps it out.
    // Only rowBytes of each row are touched, which leaves any padding up to the stride as it was.
    for (int y = 0; y < b.rows; ++y) {
        const uint8_t* __restrict in = b.source + b.sourceStride * y;
        uint8_t* __restrict out = b.destination + b.destinationStride * y;
        if (rop == Rop::And) {
            for (size_t i = 0; i < rowBytes; ++i) out[i] &= in[i];
        } else {
            for (size_t i = 0; i < rowBytes; ++i) out[i] |= in[i];
        }
    }
}

template <class Pixel>
void CombineRows(Rop rop, const RowBlock& b) {
    if (rop != Rop::Copy) {
        // The length is passed in bytes, not pixels: 10 pixels of Rgb565 are 20 bytes.
        CombineBytes(rop, b, sizeof(Pixel) * static_cast<size_t>(b.count));
        return;
    }
    for (int y = 0; y < b.rows; ++y) {
        auto* in = reinterpret_cast<const Pixel*>(b.source + b.sourceStride * y);
        auto* out = reinterpret_cast<Pixel*>(b.destination + b.destinationStride * y);
        Combine(rop, in, out, b.count);
    }
}

void CombineAs(PixelFormat format, Rop rop, const void* in, void* out, int count) {
    switch (format) {
        case PixelFormat::Mono1:
            Combine(rop, static_cast<const uint8_t*>(in), static_cast<uint8_t*>(out), count);
            break;
        case PixelFormat::Rgb565:
            Combine(rop, static_cast<const uint16_t*>(in), static_cast<uint16_t*>(out), count);
            break;
        case PixelFormat::Rgb888:
            Combine(rop, static_cast<const uint32_t*>(in), static_cast<uint32_t*>(out), count);
            break;
    }
}

// Converts `count` pixels of the source format into the destination format.
// The formats differ.
void Convert(const RowPlan& plan, const void* in, void* out, int count) {
    using F = PixelFormat;
    auto* mono = static_cast<const uint8_t*>(in);
    auto* p565 = static_cast<const uint16_t*>(in);
    auto* p888 = static_cast<const uint32_t*>(in);
    // Each else branch takes the one remaining source format for granted. With equal formats it
    // would read the row at the wrong pixel size, so BlitRow tests for equality before calling.
    switch (plan.destination) {
        case F::Mono1:
            if (plan.source == F::Rgb565) {
                ColourToMono(p565, static_cast<uint8_t*>(out), count, plan.sourceKey);
            } else {
                ColourToMono(p888, static_cast<uint8_t*>(out), count, plan.sourceKey);
            }
            break;
        case F::Rgb565:
            if (plan.source == F::Mono1) {
                MonoToColour(mono, static_cast<uint16_t*>(out), count, plan.monoOne, plan.monoZero);
            } else {
                Rgb888To565(p888, static_cast<uint16_t*>(out), count);
            }
            break;
        case F::Rgb888:
            if (plan.source == F::Mono1) {
                MonoToColour(mono, static_cast<uint32_t*>(out), count, plan.monoOne, plan.monoZero);
            } else {
                Rgb565To888(p565, static_cast<uint32_t*>(out), count);
            }
            break;
    }
}

template <class Pixel>
void Gather(const uint8_t* row, const int* columns, int count, uint8_t* out) {
    auto* in = reinterpret_cast<const Pixel*>(row);
    auto* to = reinterpret_cast<Pixel*>(out);
    // Columns may repeat or run backwards, which is how a row is stretched or mirrored: 0, 0, 1, 1
    // doubles two pixels. Each index must lie within the row.
    for (int i = 0; i < count; ++i) to[i] = in[columns[i]];
}

template <class Pixel>
void GatherStep(const uint8_t* row, int first, int step, int count, uint8_t* out) {
    // The cast comes before the addition, so `first` counts pixels and not bytes.
    auto* __restrict in = reinterpret_cast<const Pixel*>(row) + first;
    auto* __restrict to = reinterpret_cast<Pixel*>(out);
    if (step == 1) {
        std::memcpy(to, in, sizeof(Pixel) * count);
    } else if (step == 2) {  // halving, the device's half-size display
        for (int i = 0; i < count; ++i) to[i] = in[2 * i];
    } else {
        // The index is widened before it is multiplied, so a long row cannot overflow int. A
        // negative step walks to the left: first 9 and step -1 read columns 9, 8, 7.
        for (int i = 0; i < count; ++i) to[i] = in[static_cast<ptrdiff_t>(i) * step];
    }
}

}  // namespace

uint32_t ColourAtDepth(uint32_t colorRef, PixelFormat format) {
    uint32_t rgb = ColorRefToRgb(colorRef & 0x00FFFFFF);
    switch (format) {
        case PixelFormat::Mono1:
            // Only pure white becomes 1; a near white such as 0xFEFFFF becomes 0.
            return rgb == 0xFFFFFF ? 1 : 0;
        case PixelFormat::Rgb565:
            return RgbTo565(rgb);
        case PixelFormat::Rgb888:
            return rgb;
    }
    return 0;
}

void BlitRow(const RowPlan& plan, const uint8_t* source, uint8_t* destination, int count,
             uint32_t* scratch) {
    // Equal formats must be handled first, since Convert has no case for them, and they never
    // touch the scratch row.
    if (plan.source == plan.destination) {
        CombineAs(plan.destination, plan.rop, source, destination, count);
        return;
    }
    if (plan.rop == Rop::Copy) {
        Convert(plan, source, destination, count);
        return;
    }
    // Converting straight into the destination would overwrite the pixels that the AND or OR still
    // needs. With Or, a scratch pixel of 0x001F over 0xF800 leaves 0xF81F.
    Convert(plan, source, scratch, count);
    CombineAs(plan.destination, plan.rop, scratch, destination, count);
}

void BlitRows(const RowPlan& plan, const RowBlock& block, uint32_t* scratch) {
    // Every row reuses the same scratch, so it needs room for one row of `count` pixels, not for
    // the whole block.
    if (plan.source != plan.destination) {
        for (int y = 0; y < block.rows; ++y) {
            BlitRow(plan, block.source + block.sourceStride * y,
                    block.destination + block.destinationStride * y, block.count, scratch);
        }
        return;
    }
    switch (plan.destination) {
        case PixelFormat::Mono1:
            CombineRows<uint8_t>(plan.rop, block);
            break;
        case PixelFormat::Rgb565:
            CombineRows<uint16_t>(plan.rop, block);
            break;
        case PixelFormat::Rgb888:
            CombineRows<uint32_t>(plan.rop, block);
            break;
    }
}

void GatherRow(PixelFormat format, const uint8_t* row, const int* columns, int count,
               uint8_t* out) {
    switch (format) {
        case PixelFormat::Mono1:
            Gather<uint8_t>(row, columns, count, out);
            break;
        case PixelFormat::Rgb565:
            Gather<uint16_t>(row, columns, count, out);
            break;
        case PixelFormat::Rgb888:
            Gather<uint32_t>(row, columns, count, out);
            break;
    }
}

void GatherEvenly(PixelFormat format, const uint8_t* row, int first, int step, int count,
                  uint8_t* out) {
    // The format serves only to choose the pixel size; the values are copied unchanged.
    switch (format) {
        case PixelFormat::Mono1:
            GatherStep<uint8_t>(row, first, step, count, out);
            break;
        case PixelFormat::Rgb565:
            GatherStep<uint16_t>(row, first, step, count, out);
            break;
        case PixelFormat::Rgb888:
            GatherStep<uint32_t>(row, first, step, count, out);
            break;
    }
}

}  // namespace sim::gdi
