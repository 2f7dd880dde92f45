// One row of a block copy: converting pixels between the surface formats and
// combining them into the destination with a raster operation.
#pragma once

#include <cstdint>

#include "core/surface.h"

namespace sim::gdi {

enum class Rop { Copy, And, Or };

struct RowPlan {
    PixelFormat source = PixelFormat::Rgb565;
    PixelFormat destination = PixelFormat::Rgb565;
    Rop rop = Rop::Copy;
    // Colour to monochrome: the source pixel value (at the source's depth)
    // that becomes 1; every other value becomes 0.
    uint32_t sourceKey = 0;
    // Monochrome to colour: what 1 and 0 become, at the destination's depth.
    uint32_t monoOne = 0;
    uint32_t monoZero = 0;
};

// The value of a COLORREF at a surface's depth (0 or 1 for monochrome: 1 for
// white, as the platform maps colours onto a monochrome surface).
uint32_t ColourAtDepth(uint32_t colorRef, PixelFormat format);

// Applies the plan to `count` pixels from `source` into `destination`. The
// two rows must not overlap; `scratch` must hold `count` 32-bit pixels.
void BlitRow(const RowPlan& plan, const uint8_t* source, uint8_t* destination, int count,
             uint32_t* scratch);

// A block of rows, each `count` pixels long: the plan is looked at once,
// not once a row.
struct RowBlock {
    const uint8_t* source;
    size_t sourceStride;
    uint8_t* destination;
    size_t destinationStride;
    int count;
    int rows;
};
void BlitRows(const RowPlan& plan, const RowBlock& block, uint32_t* scratch);

// Picks `count` pixels of a source row by column index into `out`, which
// then holds them packed in the same format.
void GatherRow(PixelFormat format, const uint8_t* row, const int* columns, int count, uint8_t* out);
// The same for columns first, first + step, first + 2 * step and so on: the
// common shrinking by a whole factor, done without an index table.
void GatherEvenly(PixelFormat format, const uint8_t* row, int first, int step, int count,
                  uint8_t* out);

}  // namespace sim::gdi
