// The shipped skins as a 240 x 320 or 320 x 240 screen shows them: the panel
// shrunk 2:1 by StretchBlt into a screen-format bitmap, as the program's
// background paint does, which keeps one pixel of every two. The ticks along
// each slider and the strokes of the small text must come through that with
// what the full-size art shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/text.h"
#include "gdi/gdi_internal.h"

namespace {

constexpr int kPanelRow = 20;  // skin row of panel row 0
constexpr int kKnobWidth = 48;
constexpr int kTicks = 11;  // one under each tenth of a slider's travel

struct Track {
    int knobLeft;  // the knob's left edge at offset 0
    int top;
    int travel;
};

// Panel pixels, right and bottom excluded; each box holds one line of text.
struct TextBox {
    const char* text;
    int left, top, right, bottom;
};

struct SkinCase {
    const char* name;
    const char* file;
    int width;  // the panel's size
    int height;
    std::vector<Track> tracks;
    std::vector<TextBox> smallText;
};

const SkinCase kSkins[] = {
    {"Portrait",
     "skin.jpg",
     480,
     590,
     {{24, 75, 384}, {24, 162, 384}, {24, 243, 384}, {24, 329, 384}, {24, 407, 384}},
     {{"master output", 354, 52, 460, 72},
      {"headphones", 372, 140, 460, 160},
      {"spatial width", 366, 222, 460, 240},
      {"high frequencies", 338, 306, 460, 326},
      {"low frequencies", 344, 386, 460, 404},
      {"SOUND SETTINGS", 314, 18, 470, 36},
      {"the help line", 16, 526, 464, 546}}},
    {"Landscape",
     "skin_l.jpg",
     640,
     430,
     {{10, 94, 252}, {10, 228, 252}, {331, 228, 252}, {10, 365, 252}, {331, 365, 252}},
     {{"master output", 206, 74, 312, 92},
      {"headphones", 224, 206, 312, 226},
      {"spatial width", 538, 208, 632, 226},
      {"high frequencies", 190, 344, 312, 362},
      {"low frequencies", 516, 344, 632, 362},
      {"SOUND SETTINGS", 340, 102, 492, 122},
      {"OUTPUT", 10, 166, 84, 186},
      {"TONE", 10, 304, 62, 324}}},
};

void PrintTo(const SkinCase& skin, std::ostream* out) {
    *out << skin.name;
}

// The luminance of every pixel of a picture, 0 to 255.
class Grey {
  public:
    Grey(const sim::Surface& surface, int firstRow, int rows)
        : width_(surface.width), height_(rows), levels_(size_t(width_) * rows) {
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < width_; ++x) levels_[Index(x, y)] = Level(surface, x, firstRow + y);
        }
    }
    int width() const { return width_; }
    int height() const { return height_; }
    int At(int x, int y) const { return levels_[Index(x, y)]; }

  private:
    size_t Index(int x, int y) const { return size_t(y) * width_ + x; }
    static int Level(const sim::Surface& surface, int x, int y) {
        int r, g, b;
        if (surface.format == sim::PixelFormat::Rgb565) {
            uint16_t p = surface.Row565(y)[x];
            r = (p >> 11) * 255 / 31;
            g = ((p >> 5) & 63) * 255 / 63;
            b = (p & 31) * 255 / 31;
        } else {
            uint32_t p = surface.Row888(y)[x];
            r = (p >> 16) & 0xFF;
            g = (p >> 8) & 0xFF;
            b = p & 0xFF;
        }
        return (299 * r + 587 * g + 114 * b) / 1000;
    }

    int width_;
    int height_;
    std::vector<int> levels_;
};

// One skin, full size and shrunk as the device shrinks it.
struct Pictures {
    std::unique_ptr<Grey> full;
    std::unique_ptr<Grey> shrunk;
};

Pictures LoadAndShrink(const SkinCase& skin) {
    std::string path = std::string(MIRELO_SKIN_DIR) + "/" + skin.file;
    HBITMAP bitmap = SHLoadImageFile(sim::FromUtf8(path).c_str());
    if (!bitmap) return {};
    Pictures pictures;
    pictures.full =
        std::make_unique<Grey>(*sim::gdi::BitmapSurface(bitmap), kPanelRow, skin.height);

    HDC screen = GetDC(nullptr);
    HDC source = CreateCompatibleDC(screen);
    HDC target = CreateCompatibleDC(screen);
    HBITMAP half = CreateCompatibleBitmap(screen, skin.width / 2, skin.height / 2);
    SelectObject(source, bitmap);
    SelectObject(target, half);
    StretchBlt(target, 0, 0, skin.width / 2, skin.height / 2, source, 0, kPanelRow, skin.width,
               skin.height, SRCCOPY);
    DeleteDC(source);
    DeleteDC(target);
    ReleaseDC(nullptr, screen);
    pictures.shrunk = std::make_unique<Grey>(*sim::gdi::BitmapSurface(half), 0, skin.height / 2);
    DeleteObject(half);
    DeleteObject(bitmap);
    return pictures;
}

int Median(std::vector<int> levels) {
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    return levels[levels.size() / 2];
}

// Runs of pixels brighter than the row's own median by a clear margin.
int BrightRuns(const std::vector<int>& row) {
    int background = Median(row);
    int runs = 0;
    bool inRun = false;
    for (int level : row) {
        bool bright = level > background + 10;
        runs += bright && !inRun;
        inRun = bright;
    }
    return runs;
}

// The most ticks any row under a slider's knob rows shows; `scale` is 1 for
// the full-size art and 2 for the shrunk one.
int TickCount(const Grey& picture, const Track& track, int scale) {
    int left = track.knobLeft / scale;
    int right = (track.knobLeft + track.travel + kKnobWidth) / scale;
    int most = 0;
    for (int y = track.top + 19; y < track.top + 27; ++y) {
        if (y % scale) continue;
        std::vector<int> row;
        for (int x = left; x < right; ++x) row.push_back(picture.At(x, y / scale));
        most = std::max(most, BrightRuns(row));
    }
    return most;
}

// How the strokes of a line of text come through the shrink. A stroke is a
// run of full-size pixels at least half as bright, above the background, as
// the brightest of the box, taken along the rows and the columns the shrink
// keeps; it comes through with the brightest of its pixels the shrink keeps.
struct Strokes {
    int count = 0;
    double contrastKept = 0;  // mean over the strokes, 1 when every one keeps its peak
    double shareKept = 0;     // of the strokes that keep at least half their peak
};

Strokes MeasureStrokes(const Grey& full, const Grey& shrunk, const TextBox& box) {
    std::vector<int> fullLevels, shrunkLevels;
    for (int y = box.top; y < box.bottom; ++y) {
        for (int x = box.left; x < box.right; ++x) {
            fullLevels.push_back(full.At(x, y));
            if (x % 2 == 0 && y % 2 == 0) shrunkLevels.push_back(shrunk.At(x / 2, y / 2));
        }
    }
    int fullBackground = Median(fullLevels);
    int shrunkBackground = Median(shrunkLevels);
    int peak = *std::max_element(fullLevels.begin(), fullLevels.end()) - fullBackground;

    Strokes strokes;
    double contrastSum = 0;
    int kept = 0;
    // One line of full-size pixels from (x, y) in steps (dx, dy); the shrink
    // keeps those of its pixels at even coordinates.
    auto scan = [&](int x, int y, int dx, int dy, int length) {
        for (int i = 0; i < length;) {
            auto inkAt = [&](int k) { return full.At(x + k * dx, y + k * dy) - fullBackground; };
            if (2 * inkAt(i) < peak) {
                ++i;
                continue;
            }
            int strokePeak = 0, keptPeak = 0;
            for (; i < length && 2 * inkAt(i) >= peak; ++i) {
                int px = x + i * dx, py = y + i * dy;
                strokePeak = std::max(strokePeak, inkAt(i));
                if (px % 2 == 0 && py % 2 == 0) {
                    keptPeak = std::max(keptPeak, shrunk.At(px / 2, py / 2) - shrunkBackground);
                }
            }
            double ratio = std::min(1.0, double(keptPeak) / strokePeak);
            contrastSum += ratio;
            kept += 2 * ratio >= 1;
            ++strokes.count;
        }
    };
    for (int y = box.top; y < box.bottom; y += 2) scan(box.left, y, 1, 0, box.right - box.left);
    for (int x = box.left; x < box.right; x += 2) scan(x, box.top, 0, 1, box.bottom - box.top);
    if (strokes.count > 0) {
        strokes.contrastKept = contrastSum / strokes.count;
        strokes.shareKept = double(kept) / strokes.count;
    }
    return strokes;
}

class ShrunkSkin : public ::testing::TestWithParam<SkinCase> {
  protected:
    void SetUp() override {
        pictures_ = LoadAndShrink(GetParam());
        ASSERT_NE(pictures_.full, nullptr) << GetParam().file << " does not load";
        ASSERT_EQ(pictures_.full->width(), GetParam().width);
        ASSERT_EQ(pictures_.shrunk->width(), GetParam().width / 2);
    }
    Pictures pictures_;
};

TEST_P(ShrunkSkin, KeepsEveryTickOfEverySlider) {
    for (const Track& track : GetParam().tracks) {
        EXPECT_EQ(TickCount(*pictures_.full, track, 1), kTicks) << "full size, top " << track.top;
        EXPECT_EQ(TickCount(*pictures_.shrunk, track, 2), kTicks) << "shrunk, top " << track.top;
    }
}

// Text drawn too thin loses strokes to the shrink, or keeps them as faint
// grey; the panel's 13 px bold labels keep about 0.9 of their stroke contrast
// and 0.95 of their strokes, and the small text must come close.
TEST_P(ShrunkSkin, SmallTextKeepsItsStrokes) {
    for (const TextBox& box : GetParam().smallText) {
        Strokes strokes = MeasureStrokes(*pictures_.full, *pictures_.shrunk, box);
        EXPECT_GE(strokes.count, 20) << box.text << ": no text found in its box";
        EXPECT_GE(strokes.contrastKept, 0.8) << box.text;
        EXPECT_GE(strokes.shareKept, 0.85) << box.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Skins, ShrunkSkin, ::testing::ValuesIn(kSkins),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
