// Writes small .res images and icon bitmaps for the loader's tests, laid out
// as a resource compiler lays them out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/resources.h"

namespace restest {

struct Id {
    uint16_t ordinal = 0;
    std::u16string text;  // used when not empty
};
inline Id Ordinal(uint16_t value) {
    return Id{value, {}};
}
inline Id Named(std::u16string text) {
    return Id{0, std::move(text)};
}

class ResBuilder {
  public:
    ResBuilder();  // starts with the empty entry that every .res begins with

    ResBuilder& Add(const Id& type, const Id& name, const std::vector<uint8_t>& data,
                    uint16_t language = 0x0409);
    // The image; without the padding after the last entry's data if asked.
    std::vector<uint8_t> Bytes(bool padLast = true) const;

  private:
    std::vector<uint8_t> bytes_;
    size_t unpaddedSize_ = 0;
};

// An icon picture for the decoder: its pixels as the decoder should give
// them, and the RT_ICON bytes that hold it.
struct IconFixture {
    sim::res::IconImage expected;
    std::vector<uint8_t> bits;
};

// A side x side picture at the given depth. Paletted and mask-only pictures
// take their transparency from the AND mask; with `alpha` a 32-bit picture
// carries it in its alpha channel and an all-opaque mask, which must then be
// ignored.
IconFixture MakeIcon(int side, int bitsPerPixel, bool alpha = false);

// An RT_GROUP_ICON directory naming icons of the given sizes, depths and ids.
struct GroupEntry {
    int side;
    int bitsPerPixel;
    uint16_t iconId;
};
std::vector<uint8_t> MakeGroup(const std::vector<GroupEntry>& entries);

}  // namespace restest
