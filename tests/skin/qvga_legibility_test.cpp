// The shipped skins as a 240 x 320 or 320 x 240 screen shows them: the panel
// shrunk 2:1 by StretchBlt into a screen-format bitmap, as the program's
// background paint does, which keeps one pixel of every two. The ticks along
// each slider, the strokes of the small text and the rules and box edges must
// come through that with what the full-size art shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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

// Panel pixels, right and bottom excluded.
struct Region {
    const char* what;
    int left, top, right, bottom;
};

struct SkinCase {
    const char* name;
    const char* file;
    int width;  // the panel's size
    int height;
    std::vector<Track> tracks;
    std::vector<Region> smallText;  // one line of text each
    std::vector<Region> rules;      // two pixels thick, the straight part of it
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
      {"the help line", 16, 526, 464, 546}},
     {{"Volume card's top edge", 24, 46, 456, 48},
      {"Volume card's bottom edge", 24, 102, 456, 104},
      {"HpVol card's left edge", 12, 144, 14, 180},
      {"HpVol card's right edge", 466, 144, 468, 180},
      {"Profile 1 button's top edge", 70, 564, 124, 566},
      {"the button strip's edge", 0, 554, 480, 556}}},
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
      {"TONE", 10, 304, 62, 324}},
     {{"the OUTPUT rule", 88, 176, 628, 178},
      {"the TONE rule", 66, 314, 628, 316},
      {"the title card's bottom edge", 334, 122, 628, 124},
      {"3D card's right edge", 638, 210, 640, 246},
      {"the button strip's edge", 0, 394, 640, 396}}},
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

Strokes MeasureStrokes(const Grey& full, const Grey& shrunk, const Region& box) {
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

// A rule's contrast with what lies on either side of it, summed along it
// over the columns (or rows) the shrink keeps: full size, the most of its
// rows; shrunk, the most of the rows of it the shrink keeps.
struct RuleContrast {
    double full = 0;
    double shrunk = 0;
};

RuleContrast MeasureRule(const Grey& full, const Grey& shrunk, const Region& rule) {
    bool across = rule.right - rule.left > rule.bottom - rule.top;
    int first = across ? rule.left : rule.top, last = across ? rule.right : rule.bottom;
    int from = across ? rule.top : rule.left, to = across ? rule.bottom : rule.right;
    int extent = across ? full.height() : full.width();
    // The level a picture shows at full-size distance `along` the rule and
    // `off` across it.
    auto level = [&](const Grey& picture, int scale, int along, int off) {
        return across ? picture.At(along / scale, off / scale)
                      : picture.At(off / scale, along / scale);
    };
    auto contrastAt = [&](const Grey& picture, int scale, int along) {
        int sum = 0, sides = 0;
        for (int off : {from - 4, to + 3}) {
            if (off < 0 || off >= extent) continue;
            sum += level(picture, scale, along, off);
            ++sides;
        }
        int beside = sum / sides;
        int most = 0;
        for (int off = from; off < to; ++off) {
            if (off % scale) continue;
            most = std::max(most, std::abs(level(picture, scale, along, off) - beside));
        }
        return most;
    };
    RuleContrast contrast;
    for (int along = first; along < last; along += 2) {
        contrast.full += contrastAt(full, 1, along);
        contrast.shrunk += contrastAt(shrunk, 2, along);
    }
    return contrast;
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
// grey. The slider labels, 13 px bold, which read well shrunk, keep 0.82 to
// 1 of their stroke contrast and 0.86 to 1 of their strokes; the small text
// must hold about as well.
TEST_P(ShrunkSkin, SmallTextKeepsItsStrokes) {
    for (const Region& box : GetParam().smallText) {
        Strokes strokes = MeasureStrokes(*pictures_.full, *pictures_.shrunk, box);
        EXPECT_GE(strokes.count, 20) << box.what << ": no text found in its box";
        EXPECT_GE(strokes.contrastKept, 0.8) << box.what;
        EXPECT_GE(strokes.shareKept, 0.85) << box.what;
    }
}

TEST_P(ShrunkSkin, RulesAndEdgesKeepTheirContrast) {
    for (const Region& rule : GetParam().rules) {
        RuleContrast contrast = MeasureRule(*pictures_.full, *pictures_.shrunk, rule);
        int length = std::max(rule.right - rule.left, rule.bottom - rule.top);
        EXPECT_GE(contrast.full, 8.0 * length / 2) << rule.what << ": not at its place";
        EXPECT_GE(contrast.shrunk, 0.8 * contrast.full) << rule.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Skins, ShrunkSkin, ::testing::ValuesIn(kSkins),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
