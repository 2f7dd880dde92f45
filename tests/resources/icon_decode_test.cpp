// Decoding RT_ICON pictures of every supported depth.
#include <gtest/gtest.h>

#include <string>

#include "kernel/resources.h"
#include "res_builder.h"

namespace {

struct DepthCase {
    int side;
    int bitsPerPixel;
    bool alpha;
};

// The test framework finds this function through the namespace of its argument, so it has to stay
// beside DepthCase.
void PrintTo(const DepthCase& c, std::ostream* out) {
    *out << c.side << "x" << c.side << " at " << c.bitsPerPixel << " bits, "
         << (c.alpha ? "alpha" : "mask");
}

class IconDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(IconDepth, DecodesColoursAndTransparency) {
    auto [side, bits, alpha] = GetParam();
    auto icon = restest::MakeIcon(side, bits, alpha);
    auto image = sim::res::DecodeIconImage(icon.bits);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, side);
    EXPECT_EQ(image->height, side);
    EXPECT_EQ(image->argb, icon.expected.argb);
}

// 13 pixels make rows that need padding at every depth.
INSTANTIATE_TEST_SUITE_P(Depths, IconDepth,
                         ::testing::Values(DepthCase{32, 1, false}, DepthCase{13, 1, false},
                                           DepthCase{32, 4, false}, DepthCase{13, 4, false},
                                           DepthCase{32, 8, false}, DepthCase{13, 8, false},
                                           DepthCase{32, 24, false}, DepthCase{13, 24, false},
                                           DepthCase{32, 32, false}, DepthCase{32, 32, true},
                                           DepthCase{13, 32, true}),
                         [](const auto& info) {
                             // Test names must be unique and free of spaces and punctuation. The
                             // ending keeps the two 32-bit pictures of one size apart.
                             const DepthCase& c = info.param;
                             return "Side" + std::to_string(c.side) + "Bits" +
                                    std::to_string(c.bitsPerPixel) + (c.alpha ? "Alpha" : "Mask");
                         });

// Writes the value low byte first, and at() throws if a wrong offset would leave the picture.
void SetDword(std::vector<uint8_t>& bits, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) bits.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

// Each changed copy differs from a good picture in one header field, so the refusal can be traced
// to that field. The offsets count from the start of the 40-byte header: 4 is the width, 8 the
// height, 14 the bits a pixel, 16 the compression and 32 the number of colours.
TEST(IconDecode, RefusesWhatItCannotRead) {
    auto base = restest::MakeIcon(32, 4).bits;
    struct Case {
        const char* what;
        std::vector<uint8_t> bits;
    };
    std::vector<Case> cases;
    cases.push_back({"a PNG picture", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13}});
    // The whole picture is 40 + 64 + 512 + 128 = 744 bytes: header, palette, colour rows and mask.
    // A cut at 30 falls inside the header, and one at 300 inside the colour rows, which run from
    // 104 to 616.
    cases.push_back({"a cut header", {base.begin(), base.begin() + 30}});
    cases.push_back({"a cut colour bitmap", {base.begin(), base.begin() + 300}});
    cases.push_back({"no mask", {base.begin(), base.end() - 32 * 4}});
    auto compressed = base;
    SetDword(compressed, 16, 2);
    cases.push_back({"a compressed bitmap", compressed});
    auto odd = base;
    // The stored height counts colour rows and mask rows together, so 64 is right for 32 pixels.
    SetDword(odd, 8, 63);
    cases.push_back({"a height that is not doubled", odd});
    auto topDown = base;
    SetDword(topDown, 8, static_cast<uint32_t>(-64));
    cases.push_back({"a negative height", topDown});
    auto huge = base;
    SetDword(huge, 4, 4096);
    cases.push_back({"a width beyond any icon", huge});
    auto depth = base;
    // Only the low byte of the 16-bit field is set, as the high byte is already 0.
    depth[14] = 16;
    cases.push_back({"16 bits a pixel", depth});
    auto palette = base;
    SetDword(palette, 32, 17);
    cases.push_back({"more colours than 4 bits can name", palette});

    for (const auto& c : cases) {
        EXPECT_FALSE(sim::res::DecodeIconImage(c.bits).has_value()) << c.what;
    }
}

TEST(IconDecode, ThirtyTwoBitPictureWithoutMaskUsesItsAlpha) {
    auto icon = restest::MakeIcon(32, 32, true);
    // Takes off 32 mask rows of 4 bytes. The same cut makes a 4-bit picture unreadable, but here
    // the alpha bytes already hold the transparency.
    icon.bits.resize(icon.bits.size() - 32 * 4);  // drop the AND mask
    auto image = sim::res::DecodeIconImage(icon.bits);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->argb, icon.expected.argb);
}

}  // namespace
