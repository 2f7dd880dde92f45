// The program's compiled resources, linked into the executable in the form a
// resource compiler writes (.res), and what the platform reads from them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/ce_api.h"

namespace sim::res {

struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;  // 0xAARRGGBB, top row first; alpha 0 or 255
};

// The resource blob linked into this executable (empty when none is).
std::span<const uint8_t> LinkedBlob();
// Replaces the blob, for tests.
void SetBlobForTesting(std::span<const uint8_t> blob);

// The icon behind a handle that LoadIconW returned, or null.
const IconImage* IconOfHandle(HICON icon);

}  // namespace sim::res
