// The skins Mirelo ships, skin/art/skin.jpg and skin_l.jpg, decoded by the
// device's own image loader as the program loads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/text.h"
#include "gdi/gdi_internal.h"

namespace {

// Decodes each shipped skin and compares its pixels with fixed expectations: the picture's size,
// the knob's magenta outline and the evenness of the tracks under the knob. SetUp gives every test
// its own Skin, which owns the bitmap, and stops the test if the picture does not load or is not
// Rgb888, the format Pixel reads. The knob lies at the picture's top left, while track positions
// count from the panel, so kPanelRow is added to reach a track's rows.
constexpr uint32_t kMagenta = 0xFF00FF;
constexpr int kKnobWidth = 48;
constexpr int kKnobHeight = 20;
constexpr int kPanelRow = 20;  // skin row of panel row 0

struct Track {
    int knobLeft;  // the knob's left edge at offset 0
    int top;
    int travel;  // the largest offset a drag gives
};

struct SkinCase {
    const char* file;
    int width;
    int height;
    std::vector<Track> tracks;
};

// How a failure names the case.
void PrintTo(const SkinCase& skin, std::ostream* out) {
    *out << skin.file << " " << skin.width << "x" << skin.height;
}

// Sizes are of the whole picture, so a height is the panel's plus the kPanelRow rows above it. The
// knob must stay inside the picture at full travel: 331 + 252 + 48 = 631 of 640 columns.
const SkinCase kSkins[] = {
    {"skin.jpg",
     480,
     610,
     {{24, 75, 384}, {24, 162, 384}, {24, 243, 384}, {24, 329, 384}, {24, 407, 384}}},
    {"skin_l.jpg",
     640,
     450,
     {{10, 94, 252}, {10, 228, 252}, {331, 228, 252}, {10, 365, 252}, {331, 365, 252}}},
};

// A loaded skin; the bitmap is freed with the object.
class Skin {
  public:
    explicit Skin(const char* file) {
        std::string path = std::string(MIRELO_SKIN_DIR) + "/" + file;
        bitmap_ = SHLoadImageFile(sim::FromUtf8(path).c_str());
        surface_ = bitmap_ ? sim::gdi::BitmapSurface(bitmap_) : nullptr;
    }
    ~Skin() {
        if (bitmap_) DeleteObject(bitmap_);
    }
    Skin(const Skin&) = delete;
    Skin& operator=(const Skin&) = delete;

    const sim::Surface* surface() const { return surface_; }
    uint32_t Pixel(int x, int y) const { return surface_->Row888(y)[x] & 0xFFFFFF; }

  private:
    HBITMAP bitmap_ = nullptr;
    const sim::Surface* surface_ = nullptr;
};

// The knob's intended shape, kept beside the skins: '.' transparent, 'X' opaque.
std::vector<std::string> KnobShape() {
    // A file that does not open yields no rows, which the caller's check of the row count reports.
    std::ifstream in(std::string(MIRELO_SKIN_DIR) + "/knob_mask.txt");
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
}

int ChannelDistance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift : {0, 8, 16}) {
        // The casts to int keep a negative difference from wrapping. For 0x102030 and 0x14202F the
        // channels differ by 1, 0 and 4, so the result is 4.
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    }
    return worst;
}

class ShippedSkin : public ::testing::TestWithParam<SkinCase> {
  protected:
    void SetUp() override {
        skin_ = std::make_unique<Skin>(GetParam().file);
        ASSERT_NE(skin_->surface(), nullptr) << GetParam().file << " does not load";
        ASSERT_EQ(skin_->surface()->format, sim::PixelFormat::Rgb888);
    }
    std::unique_ptr<Skin> skin_;
};

TEST_P(ShippedSkin, HasThePanelsSize) {
    EXPECT_EQ(skin_->surface()->width, GetParam().width);
    EXPECT_EQ(skin_->surface()->height, GetParam().height);
}

TEST_P(ShippedSkin, KnobIsTransparentExactlyWhereItsShapeSays) {
    auto shape = KnobShape();
    ASSERT_EQ(shape.size(), size_t{kKnobHeight});
    int transparent = 0;
    int wrong = 0;
    for (int y = 0; y < kKnobHeight; ++y) {
        ASSERT_EQ(shape[y].size(), size_t{kKnobWidth}) << "row " << y;
        for (int x = 0; x < kKnobWidth; ++x) {
            bool wantTransparent = shape[y][x] == '.';
            bool isMagenta = skin_->Pixel(x, y) == kMagenta;
            transparent += wantTransparent;
            // wrong++ runs just for a mismatch, so all mismatches are counted while the first five
            // alone are printed.
            if (wantTransparent != isMagenta && wrong++ < 5) {
                ADD_FAILURE() << "knob pixel (" << x << ", " << y << ") is " << std::hex
                              << skin_->Pixel(x, y)
                              << (wantTransparent ? ", meant to be magenta" : ", meant opaque");
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(transparent, 0) << "the shape has transparent corners";
    EXPECT_LT(transparent, kKnobWidth * kKnobHeight / 4);
}

// The knob's soft edges are drawn for the track it slides on, so the rows it
// covers must look alike at every offset of every track.
TEST_P(ShippedSkin, TrackUnderTheKnobLooksTheSameEverywhere) {
    const auto& tracks = GetParam().tracks;
    const Track& first = tracks.front();
    auto under = [&](const Track& t, int offset, int x, int y) {
        return skin_->Pixel(t.knobLeft + offset + x, kPanelRow + t.top + y);
    };
    for (const Track& track : tracks) {
        std::vector<int> offsets;
        // Stops short of travel, which is then added by itself, so the end is tested once whether
        // or not 8 divides it: 384 gives 0 to 376 and 384, 252 gives 0 to 248 and 252.
        for (int offset = 0; offset < track.travel; offset += 8) offsets.push_back(offset);
        offsets.push_back(track.travel);
        for (int offset : offsets) {
            int worst = 0;
            for (int y = 0; y < kKnobHeight; ++y) {
                for (int x = 0; x < kKnobWidth; ++x) {
                    // The reference is the middle of the first track, at offset 192 or 126, and
                    // the first track is itself compared with it.
                    uint32_t here = under(track, offset, x, y);
                    worst = std::max(worst,
                                     ChannelDistance(here, under(first, first.travel / 2, x, y)));
                }
            }
            EXPECT_LE(worst, 6) << "track at top " << track.top << ", offset " << offset;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Skins, ShippedSkin, ::testing::ValuesIn(kSkins), [](const auto& info) {
    // Test names must be unique and may not hold the dot of a file name; a further skin of another
    // width would come out as a second Landscape.
    return std::string(info.param.width == 480 ? "Portrait" : "Landscape");
});

}  // namespace
