// One decoder of skin pictures, fed whole files: it either refuses the file or
// yields a whole picture within the loader's limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "shell/image_decoders.h"

namespace fuzz {

using Decoder = bool (*)(const uint8_t* data, size_t size, sim::Surface* out);

inline void CheckDecoder(Decoder decode, const uint8_t* data, size_t size) {
    sim::Surface picture;
    if (!decode(data, size, &picture)) return;
    bool whole = sim::image::SideAllowed(picture.width, picture.height) &&
                 picture.format == sim::PixelFormat::Rgb888 &&
                 picture.data.size() == picture.Stride() * static_cast<size_t>(picture.height);
    if (!whole) std::abort();
}

}  // namespace fuzz
