// The device's own drawing primitives, given rectangles anywhere in the
// coordinate range: each touches exactly the pixels of its rectangle that lie
// on the surface, and nothing else.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "display/draw.h"

namespace {

using sim::PixelFormat;
using sim::Surface;

// A pixel counts as touched only by its value, so kPaper and kInk must differ. The copy test
// relies on this too: its source values end at 0x304, so none of them can pass for paper.
constexpr uint16_t kPaper = 0x1234;
constexpr uint16_t kInk = 0xF00F;
constexpr int kWidth = 12;
constexpr int kHeight = 8;

// Gives each case a fresh surface, so a pixel that no longer holds kPaper was written by the call
// under test.
Surface Paper() {
    Surface s;
    s.Allocate(kWidth, kHeight, PixelFormat::Rgb565);
    for (int y = 0; y < kHeight; ++y) std::fill(s.Row565(y), s.Row565(y) + kWidth, kPaper);
    return s;
}

// Right and bottom are exclusive, so an empty or inverted rectangle holds no pixel: with {5, 5, 5,
// 7} no x is both >= 5 and < 5. The edges are long long so that callers can pass sums that would
// overflow an int.
bool Inside(long long left, long long top, long long right, long long bottom, int x, int y) {
    return x >= left && x < right && y >= top && y < bottom;
}

std::string Describe(const RECT& r) {
    return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.right) + ", " + std::to_string(r.bottom) + "}";
}

// Empty, inverted, wholly off each side, across the corners, at the ends of
// the coordinate range, and ordinary ones: the ok button of a bar one pixel
// wide lay at {-35, 4, -3, 22}.
const RECT kRects[] = {
    {2, 1, 5, 4},
    {0, 0, kWidth, kHeight},
    {-35, 4, -3, 22},
    {14, 0, 20, 3},
    {0, -9, 4, -1},
    {0, 9, 4, 20},
    {5, 5, 5, 7},
    {6, 3, 2, 1},
    {-5, -5, 3, 3},
    {10, 6, 40, 40},
    {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
    {INT_MAX - 1, 0, INT_MAX, kHeight},
    {INT_MIN, 0, INT_MIN + 1, kHeight},
    {INT_MIN, 2, 3, INT_MAX},
    {INT_MAX, INT_MAX, INT_MIN, INT_MIN},
};

TEST(Draw, FillPaintsOnlyItsRectangleOnTheSurface) {
    for (const RECT& r : kRects) {
        SCOPED_TRACE(Describe(r));
        Surface s = Paper();
        sim::display::Fill(s, r, kInk);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // The rectangle is not clipped here; the loops visit only surface pixels, which
                // does the same. For {-5, -5, 3, 3} ink is expected at x 0 to 2 and y 0 to 2, nine
                // pixels.
                uint16_t expected = Inside(r.left, r.top, r.right, r.bottom, x, y) ? kInk : kPaper;
                ASSERT_EQ(s.Row565(y)[x], expected) << x << "," << y;
            }
        }
    }
}

TEST(Draw, FramePaintsTheBorderInsideItsRectangle) {
    for (const RECT& r : kRects) {
        for (int thickness : {1, 2, 5, INT_MAX}) {
            SCOPED_TRACE(Describe(r) + " thickness " + std::to_string(thickness));
            Surface s = Paper();
            sim::display::Frame(s, r, kInk, thickness);
            // Widened before the sums below: 2 + INT_MAX does not fit an int.
            const long long t = thickness;
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    // The border is the rectangle less the same rectangle shrunk by t on each
                    // side. {2, 1, 5, 4} with t = 1 leaves {3, 2, 4, 3}, so the one pixel (3, 2)
                    // stays paper; with t = 2 the inner one is inverted and all nine pixels are
                    // ink.
                    bool border = Inside(r.left, r.top, r.right, r.bottom, x, y) &&
                                  !Inside(r.left + t, r.top + t, r.right - t, r.bottom - t, x, y);
                    ASSERT_EQ(s.Row565(y)[x], border ? kInk : kPaper) << x << "," << y;
                }
            }
        }
    }
}

TEST(Draw, CopyTakesTheSourceWhereItOverlapsTheClipAndTheSurface) {
    Surface source;
    source.Allocate(5, 4, PixelFormat::Rgb565);
    for (int y = 0; y < 4; ++y) {
        // Each source pixel spells its own place, row 2 column 3 being 0x203, so a copy shifted by
        // a row or a column fails.
        for (int x = 0; x < 5; ++x) source.Row565(y)[x] = static_cast<uint16_t>(0x100 * y + x);
    }
    // x and y say where the source's top left corner lands; the clip is in surface coordinates, as
    // the check below tests it against the surface's x and y.
    struct Case {
        int x, y;
        RECT clip;
    };
    const RECT all{0, 0, kWidth, kHeight};
    const Case cases[] = {
        {2, 1, all},
        {-3, -2, all},
        {10, 6, all},
        {14, 0, all},
        {0, -4, all},
        {2, 1, RECT{3, 2, 4, 3}},
        {2, 1, RECT{6, 5, 1, 1}},
        {INT_MAX - 2, 0, all},
        {INT_MIN, INT_MIN, all},
        {1, 1, RECT{INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " clip " + Describe(c.clip));
        Surface s = Paper();
        sim::display::Copy(s, source, c.x, c.y, c.clip);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // Maps the surface pixel back into the source. At {-3, -2} the surface's (0, 0)
                // shows source (3, 2), which is 0x203. The subtraction is done in long long
                // because x - INT_MIN overflows an int.
                long long sx = static_cast<long long>(x) - c.x;
                long long sy = static_cast<long long>(y) - c.y;
                bool copied = sx >= 0 && sx < 5 && sy >= 0 && sy < 4 &&
                              Inside(c.clip.left, c.clip.top, c.clip.right, c.clip.bottom, x, y);
                uint16_t expected = copied ? source.Row565(static_cast<int>(sy))[sx] : kPaper;
                ASSERT_EQ(s.Row565(y)[x], expected) << x << "," << y;
            }
        }
    }
}

// The icon and the error sign scale into their rectangle: whatever the
// rectangle, nothing outside its part on the surface changes.
TEST(Draw, IconsAndTheErrorSignStayInsideTheirRectangle) {
    sim::res::IconImage icon;
    icon.width = 2;
    icon.height = 2;
    // Rows from the top, alpha in the high byte: red, green, then blue and a pixel of alpha 0.
    icon.argb = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x00000000};
    for (const RECT& r : kRects) {
        SCOPED_TRACE(Describe(r));
        // One surface for each drawing, so neither can paint over a stray pixel of the other.
        Surface drawn[2] = {Paper(), Paper()};
        sim::display::DrawIcon(drawn[0], icon, r);
        sim::display::DrawErrorSign(drawn[1], r);
        for (const Surface& s : drawn) {
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    if (Inside(r.left, r.top, r.right, r.bottom, x, y)) continue;
                    ASSERT_EQ(s.Row565(y)[x], kPaper) << x << "," << y;
                }
            }
        }
    }
    // An ordinary rectangle: the icon doubled, its transparent pixel left out.
    Surface s = Paper();
    // Each icon pixel becomes a 2 by 2 block, so the four checks below look into one block each;
    // the indices read row first, then column.
    sim::display::DrawIcon(s, icon, RECT{2, 2, 6, 6});
    EXPECT_EQ(s.Row565(3)[3], sim::RgbTo565(0xFF0000));
    EXPECT_EQ(s.Row565(2)[5], sim::RgbTo565(0x00FF00));
    EXPECT_EQ(s.Row565(5)[2], sim::RgbTo565(0x0000FF));
    EXPECT_EQ(s.Row565(5)[5], kPaper);
    // A bad icon, its pixels fewer than its size says, draws nothing.
    sim::res::IconImage shortIcon = icon;
    shortIcon.argb.pop_back();
    Surface untouched = Paper();
    sim::display::DrawIcon(untouched, shortIcon, RECT{0, 0, kWidth, kHeight});
    EXPECT_EQ(untouched.data, Paper().data);
}

}  // namespace
