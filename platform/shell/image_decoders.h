// The image decoders behind SHLoadImageFile. Each takes a whole file in
// memory and either fills `out` with an Rgb888 surface or returns false: a
// truncated, corrupt or oversized file never yields a partial picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "core/screen_size.h"
#include "core/surface.h"

namespace sim::image {

// A picture may be as wide and as high as the largest screen.
inline bool SideAllowed(long long width, long long height) {
    return width > 0 && height > 0 && width <= device::kMaxScreenSide &&
           height <= device::kMaxScreenSide;
}

// Sizes the picture; false when memory runs out. Never throws, so that it is
// safe between a decoder's setjmp and the library's jumps.
inline bool AllocatePicture(Surface* out, int width, int height) noexcept {
    try {
        out->Allocate(width, height, PixelFormat::Rgb888);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool DecodeJpeg(const uint8_t* data, size_t size, Surface* out);
bool DecodePng(const uint8_t* data, size_t size, Surface* out);
bool DecodeBmp(const uint8_t* data, size_t size, Surface* out);

}  // namespace sim::image
