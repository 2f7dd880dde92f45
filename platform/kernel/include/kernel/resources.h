// The program's compiled resources, linked into the executable in the form a
// resource compiler writes (.res), and what the platform reads from them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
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
// Replaces the blob, for tests. The bytes must outlive their use; the
// resources found before the call are forgotten (icons already loaded stay
// valid). An empty span goes back to the linked blob.
void SetBlobForTesting(std::span<const uint8_t> blob);

// The icon behind a handle that LoadIconW or AddIcon returned, or null.
const IconImage* IconOfHandle(HICON icon);
// A handle for an icon made elsewhere (another process's, say); it lives
// until RemoveIcon, or as long as the process.
HICON AddIcon(IconImage image);
void RemoveIcon(HICON icon);

// ---- the .res format, exposed for the loader's own tests

// A resource's type or name: a 16-bit ordinal, or a string, which the file
// keeps in UTF-16.
struct ResourceId {
    uint16_t ordinal = 0;  // meaningful when text is empty
    std::u16string text;

    bool IsOrdinal() const { return text.empty(); }
};

struct ResourceEntry {
    ResourceId type;
    ResourceId name;
    uint16_t language = 0;
    std::span<const uint8_t> data;  // points into the parsed blob
};

// Every entry of a .res image, in file order, the leading empty entry left
// out. Null when an entry does not fit the blob or its header is malformed.
std::optional<std::vector<ResourceEntry>> ParseResourceFile(std::span<const uint8_t> blob);

// Decodes one RT_ICON image: a bitmap header whose height counts the XOR and
// the AND bitmap together, a palette for 1, 4 and 8 bits a pixel, the colour
// bitmap and the 1-bit mask (1 = transparent), both bottom row first. 32-bit
// images with alpha use their alpha instead of the mask. Null for anything
// else, PNG-compressed images included.
std::optional<IconImage> DecodeIconImage(std::span<const uint8_t> data);

}  // namespace sim::res
