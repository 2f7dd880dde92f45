/*
 * Builds resource images, icon bitmaps and icon group directories byte by byte, low byte first.
 * The small writers at the top append to a byte vector, and everything else is put together from
 * them. A ResBuilder starts with its leading entry and grows by one entry with each Add, and Bytes
 * hands out a copy. MakeIcon derives the stored bytes and the expected pixels from the same colour
 * and transparency functions, so a decoder's result can be compared pixel by pixel.
 */
#include "res_builder.h"

namespace restest {
namespace {

void PutWord(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutDword(std::vector<uint8_t>& out, uint32_t value) {
    PutWord(out, static_cast<uint16_t>(value));
    PutWord(out, static_cast<uint16_t>(value >> 16));
}

// An ordinal is the marker 0xFFFF and the number, so 10 becomes FF FF 0A 00. An empty text selects
// this form, which means that an empty string cannot be written as a name.
void PutId(std::vector<uint8_t>& out, const Id& id) {
    if (id.text.empty()) {
        PutWord(out, 0xFFFF);
        PutWord(out, id.ordinal);
        return;
    }
    for (char16_t unit : id.text) PutWord(out, unit);
    PutWord(out, 0);
}

// Pads relative to the start of the vector it is given. A header built in a vector of its own
// therefore lines up only because Add places it at a multiple of four.
void PadTo4(std::vector<uint8_t>& out) {
    while (out.size() % 4) out.push_back(0);
}

// Rounds a row up to whole 32-bit units: 13 pixels of 4 bits are 52 bits, (52 + 31) / 32 = 2
// units, so 8 bytes.
size_t Stride(int width, int bitsPerPixel) {
    return (static_cast<size_t>(width) * bitsPerPixel + 31) / 32 * 4;
}

// Gives 0x00RRGGBB, for example 0x25FE10 for index 1. Green falls by one with each index, so all
// 256 colours differ and a wrong index shows.
uint32_t PaletteColour(int index) {
    return static_cast<uint32_t>(((index * 37) & 0xFF) << 16 | ((255 - index) & 0xFF) << 8 |
                                 ((index * 11 + 5) & 0xFF));
}

// The pattern changes when rows are flipped or x and y are swapped, so such mistakes in a decoder
// show in the transparency too.
bool Transparent(int x, int y) {
    return (x + 2 * y) % 7 == 0;
}

}  // namespace

ResBuilder::ResBuilder() {
    Add(Ordinal(0), Ordinal(0), {}, 0);
}

ResBuilder& ResBuilder::Add(const Id& type, const Id& name, const std::vector<uint8_t>& data,
                            uint16_t language) {
    // The padding after an entry is written only when another follows, which leaves the last one
    // bare for Bytes(false).
    PadTo4(bytes_);
    std::vector<uint8_t> header;
    PutId(header, type);
    PutId(header, name);
    PadTo4(header);
    PutDword(header, 0);      // DataVersion
    PutWord(header, 0x1030);  // MemoryFlags
    PutWord(header, language);
    PutDword(header, 0);  // Version
    PutDword(header, 0);  // Characteristics
    PutDword(bytes_, static_cast<uint32_t>(data.size()));
    // The header size counts the two size fields as well. With two ordinals it is 4 + 4 + 16 + 8 =
    // 32.
    PutDword(bytes_, static_cast<uint32_t>(header.size() + 8));
    bytes_.insert(bytes_.end(), header.begin(), header.end());
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    unpaddedSize_ = bytes_.size();
    return *this;
}

std::vector<uint8_t> ResBuilder::Bytes(bool padLast) const {
    std::vector<uint8_t> out(bytes_.begin(), bytes_.begin() + unpaddedSize_);
    if (padLast) PadTo4(out);
    return out;
}

IconFixture MakeIcon(int side, int bitsPerPixel, bool alpha) {
    IconFixture icon;
    icon.expected.width = side;
    icon.expected.height = side;
    icon.expected.argb.resize(static_cast<size_t>(side) * side);
    bool paletted = bitsPerPixel <= 8;
    int colours = paletted ? 1 << bitsPerPixel : 0;

    auto& out = icon.bits;
    PutDword(out, 40);
    PutDword(out, side);
    PutDword(out, 2 * side);
    PutWord(out, 1);
    PutWord(out, static_cast<uint16_t>(bitsPerPixel));
    PutDword(out, 0);  // uncompressed
    PutDword(out, static_cast<uint32_t>((Stride(side, bitsPerPixel) + Stride(side, 1)) * side));
    PutDword(out, 0);
    PutDword(out, 0);
    PutDword(out, static_cast<uint32_t>(colours));
    PutDword(out, 0);
    for (int i = 0; i < colours; ++i) PutDword(out, PaletteColour(i));  // as B, G, R, 0

    // Gives a palette index for paletted pictures and 0x00RRGGBB for the others. In a picture 48
    // wide x * 8 reaches 376 and spills out of its channel, but the stored bytes and the expected
    // pixel both keep the same low 24 bits.
    auto colourAt = [&](int x, int y) -> uint32_t {
        if (paletted) return static_cast<uint32_t>((x + 3 * y) % colours);
        return static_cast<uint32_t>((x * 8) << 16 | (y * 8) << 8 | ((x ^ y) * 4));
    };
    // Kept apart while the rows are built, because the whole mask follows the whole colour bitmap.
    std::vector<uint8_t> colourRows, maskRows;
    for (int row = side - 1; row >= 0; --row) {  // bottom row first
        std::vector<uint8_t> line(Stride(side, bitsPerPixel)), mask(Stride(side, 1));
        for (int x = 0; x < side; ++x) {
            uint32_t value = colourAt(x, row);
            bool clear = Transparent(x, row);
            switch (bitsPerPixel) {
                case 1:
                    // The leftmost pixel sits in the highest bit; at 4 bits it sits in the upper
                    // half of the byte.
                    line[x / 8] |= static_cast<uint8_t>(value << (7 - x % 8));
                    break;
                case 4:
                    line[x / 2] |= static_cast<uint8_t>(value << (x % 2 ? 0 : 4));
                    break;
                case 8:
                    line[x] = static_cast<uint8_t>(value);
                    break;
                default: {
                    int bytes = bitsPerPixel / 8;
                    for (int b = 0; b < 3; ++b) line[bytes * x + b] = (value >> (8 * b)) & 0xFF;
                    // Without `alpha` this byte is 0 for every pixel, so the mask alone tells
                    // which ones are opaque.
                    if (bytes == 4) line[4 * x + 3] = alpha && !clear ? 0xFF : 0;
                }
            }
            if (clear && !alpha) mask[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            uint32_t rgb = paletted ? PaletteColour(static_cast<int>(value)) : value;
            // A transparent pixel keeps its colour in the bitmap, yet 0 is expected here, so the
            // decoder has to clear it. The index counts rows from the top although they are stored
            // from the bottom.
            icon.expected.argb[static_cast<size_t>(row) * side + x] =
                clear ? 0 : 0xFF000000u | (rgb & 0xFFFFFF);
        }
        colourRows.insert(colourRows.end(), line.begin(), line.end());
        maskRows.insert(maskRows.end(), mask.begin(), mask.end());
    }
    out.insert(out.end(), colourRows.begin(), colourRows.end());
    out.insert(out.end(), maskRows.begin(), maskRows.end());
    return icon;
}

std::vector<uint8_t> MakeGroup(const std::vector<GroupEntry>& entries) {
    std::vector<uint8_t> out;
    PutWord(out, 0);
    PutWord(out, 1);
    PutWord(out, static_cast<uint16_t>(entries.size()));
    for (const auto& e : entries) {
        // A side of 256 does not fit into a byte and is stored as 0. The colour count below is 0
        // for 8 bits and more, where 1 << 8 would not fit either.
        out.push_back(static_cast<uint8_t>(e.side == 256 ? 0 : e.side));
        out.push_back(static_cast<uint8_t>(e.side == 256 ? 0 : e.side));
        out.push_back(static_cast<uint8_t>(e.bitsPerPixel <= 4 ? 1 << e.bitsPerPixel : 0));
        out.push_back(0);
        PutWord(out, 1);
        PutWord(out, static_cast<uint16_t>(e.bitsPerPixel));
        PutDword(out, 0);  // the size; the loader reads the icon's own
        PutWord(out, e.iconId);
    }
    return out;
}

}  // namespace restest
