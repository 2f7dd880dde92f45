// The shipped skins as a 240 x 320 or 320 x 240 screen shows them: the panel
// shrunk 2:1 by StretchBlt into a screen-format bitmap, as the program's
// background paint does, which keeps one pixel of every two. The ticks along
// each slider, every line of text and the rules and box edges must come
// through that: the text large enough to read at that size and as clear
// against its background as the full-size art shows it.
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
    std::vector<Region> texts;  // every line of text, `what` its words
    std::vector<Region> rules;  // two pixels thick, the straight part of it
};

const SkinCase kSkins[] = {
    {"Portrait",
     "skin.jpg",
     480,
     590,
     {{24, 75, 384}, {24, 162, 384}, {24, 243, 384}, {24, 329, 384}, {24, 407, 384}},
     {{"Mirelo", 52, 9, 142, 33},
      {"SOUND SETTINGS", 280, 16, 467, 33},
      {"Save, then a profile: stores the sound", 68, 501, 412, 522},
      {"a profile alone: recalls it", 128, 523, 352, 544},
      {"Volume", 42, 50, 121, 69},
      {"master output", 325, 52, 458, 72},
      {"HpVol", 43, 138, 104, 160},
      {"headphones", 345, 139, 458, 160},
      {"3D", 43, 218, 73, 237},
      {"spatial width", 337, 219, 457, 240},
      {"Treble", 42, 304, 108, 323},
      {"high frequencies", 304, 305, 458, 326},
      {"Bass", 43, 382, 93, 401},
      {"low frequencies", 312, 383, 458, 404},
      {"Save", 11, 567, 52, 583},
      {"Profile 1", 64, 567, 130, 583},
      {"Profile 2", 139, 567, 205, 583},
      {"Profile 3", 211, 567, 277, 583},
      {"Profile 4", 285, 567, 351, 583},
      {"Hide", 368, 567, 407, 583},
      {"About", 423, 567, 475, 583}},
     {{"Volume card's top edge", 24, 46, 456, 48},
      {"Volume card's bottom edge", 24, 102, 456, 104},
      {"HpVol card's left edge", 12, 144, 14, 180},
      {"HpVol card's right edge", 466, 144, 468, 180},
      {"Profile 1 button's top edge", 70, 560, 124, 562},
      {"the button strip's edge", 0, 554, 480, 556}}},
    {"Landscape",
     "skin_l.jpg",
     640,
     430,
     {{10, 94, 252}, {10, 228, 252}, {331, 228, 252}, {10, 365, 252}, {331, 365, 252}},
     {{"Mirelo", 340, 74, 440, 101},     {"SOUND SETTINGS", 341, 104, 528, 121},
      {"OUTPUT", 10, 166, 97, 183},      {"TONE", 10, 304, 68, 321},
      {"Volume", 30, 70, 109, 89},       {"master output", 177, 72, 310, 92},
      {"HpVol", 31, 204, 92, 226},       {"headphones", 197, 205, 310, 226},
      {"3D", 353, 204, 383, 223},        {"spatial width", 509, 205, 629, 226},
      {"Treble", 30, 340, 96, 359},      {"high frequencies", 156, 341, 310, 362},
      {"Bass", 353, 340, 403, 359},      {"low frequencies", 484, 341, 630, 362},
      {"Save", 37, 407, 78, 423},        {"Profile 1", 110, 407, 179, 423},
      {"Profile 2", 200, 407, 269, 423}, {"Profile 3", 290, 407, 359, 423},
      {"Profile 4", 380, 407, 449, 423}, {"Hide", 493, 407, 532, 423},
      {"About", 576, 407, 628, 423}},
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

// A line of text as the shrink shows it. Ink is what stands above the box's
// background (its median) by at least half of the brightest pixel's lead.
// A stroke is a run of ink along one of the full-size rows or columns the
// shrink keeps (even ones); the shrink shows it in the screen pixels whose
// 2 x 2 blocks the run crosses, and keeps of its contrast what the brightest
// of those shows.
struct ShownText {
    double body = 0;  // screen rows of the text's body, about its x-height, or the capitals' height
    int strokes = 0;
    int contrast = 0;         // the median stroke's lead over the background, shrunk, 0 to 255
    double contrastKept = 0;  // mean over the strokes of shrunk lead / full-size lead
};

std::vector<int> Levels(const Grey& picture, const Region& box) {
    std::vector<int> levels;
    for (int y = box.top; y < box.bottom; ++y) {
        for (int x = box.left; x < box.right; ++x) levels.push_back(picture.At(x, y));
    }
    return levels;
}

// The height of the body in screen rows: each row counts by its ink, the
// sum of its pixels' lead over the background, against the inkiest row's.
// The rows of the x-height count whole, a row that the body's edge crosses
// in part, and ascenders and descenders little.
double BodyHeight(const Grey& picture, const Region& box) {
    int background = Median(Levels(picture, box));
    std::vector<int> ink;
    for (int y = box.top; y < box.bottom; ++y) {
        int sum = 0;
        for (int x = box.left; x < box.right; ++x)
            sum += std::max(0, picture.At(x, y) - background);
        ink.push_back(sum);
    }
    int most = *std::max_element(ink.begin(), ink.end());
    double rows = 0;
    for (int sum : ink) rows += double(sum) / most;
    return rows;
}

ShownText MeasureText(const Grey& full, const Grey& shrunk, const Region& box) {
    Region half{box.what, box.left / 2, box.top / 2, (box.right + 1) / 2, (box.bottom + 1) / 2};
    std::vector<int> fullLevels = Levels(full, box);
    int fullBackground = Median(fullLevels);
    int shrunkBackground = Median(Levels(shrunk, half));
    int peak = *std::max_element(fullLevels.begin(), fullLevels.end()) - fullBackground;

    ShownText shown;
    shown.body = BodyHeight(shrunk, half);
    std::vector<int> leads;
    double keptSum = 0;
    // One line of full-size pixels from (x, y) in steps (dx, dy).
    auto scan = [&](int x, int y, int dx, int dy, int length) {
        auto inkAt = [&](int k) { return full.At(x + k * dx, y + k * dy) - fullBackground; };
        for (int i = 0; i < length;) {
            if (2 * inkAt(i) < peak) {
                ++i;
                continue;
            }
            int strokePeak = 0, keptPeak = 0;
            for (; i < length && 2 * inkAt(i) >= peak; ++i) {
                strokePeak = std::max(strokePeak, inkAt(i));
                int px = (x + i * dx) / 2, py = (y + i * dy) / 2;
                keptPeak = std::max(keptPeak, shrunk.At(px, py) - shrunkBackground);
            }
            leads.push_back(keptPeak);
            keptSum += std::min(1.0, double(keptPeak) / strokePeak);
        }
    };
    int firstRow = box.top + box.top % 2, firstColumn = box.left + box.left % 2;
    for (int y = firstRow; y < box.bottom; y += 2) scan(box.left, y, 1, 0, box.right - box.left);
    for (int x = firstColumn; x < box.right; x += 2) scan(x, box.top, 0, 1, box.bottom - box.top);
    shown.strokes = int(leads.size());
    if (!leads.empty()) {
        shown.contrast = Median(leads);
        shown.contrastKept = keptSum / leads.size();
    }
    return shown;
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

// Text drawn small shrinks to a body of three rows, where a, e, o and s run
// together; text drawn thin, or dim, comes through as faint grey. Every line
// of text must have a body of four screen rows (3.75 or more, as its edge
// rows count in part), and its strokes keep most of their full-size
// contrast and stand well clear of the background.
TEST_P(ShrunkSkin, EveryTextIsLargeAndClearWhenShrunk) {
    for (const Region& box : GetParam().texts) {
        ShownText shown = MeasureText(*pictures_.full, *pictures_.shrunk, box);
        EXPECT_GE(shown.strokes, 12) << box.what << ": no text found in its box";
        EXPECT_GE(shown.body, 3.75) << box.what;
        EXPECT_GE(shown.contrast, 80) << box.what;
        EXPECT_GE(shown.contrastKept, 0.75) << box.what;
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
