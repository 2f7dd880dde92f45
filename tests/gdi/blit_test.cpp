// Block copies: the colour conversions between surface formats, the raster
// operations, clipping to both surfaces, the stretching geometry and the
// change reports of window DCs.
#include <gtest/gtest.h>

#include <vector>

#include "canvas.h"

namespace sim::testing {
namespace {

constexpr uint32_t kMagenta = 0xFF00FF;
// Stored 888 pixels carry red in the top byte, while a COLORREF carries it in the lowest. This
// value therefore matches RGB(254, 0, 255), even though the two numbers differ.
constexpr uint32_t kOneOffMagenta = 0xFE00FF;

// The panel's transparent knob, step by step: a mask from the knob picture
// by its background colour, the transparent pixels blacked out through the
// mask, then the knob drawn onto a panel by AND with the mask and OR with
// the picture. Each pixel value goes through all of it.
TEST(GdiBlit, TransparentKnobThroughMaskAndOr) {
    // Has bits set in all three 565 fields, so an AND that clears too much or an OR that adds
    // stray colour changes it.
    constexpr uint16_t kPanel = 0x4A69;
    // The knob value is in the skin's own format but the key is a COLORREF. At 888 the match is
    // exact. At 565 the lower bits are gone: 254 >> 3 and 255 >> 3 are both 31, so both reds match
    // 0xF81F.
    struct Case {
        const char* name;
        PixelFormat skinFormat;
        uint32_t knob;       // stored value, in the skin's format
        COLORREF key;        // the skin DC's background colour for the mask
        uint32_t mask;       // expected mask bit
        uint32_t knobAfter;  // the skin pixel after the black-out
        uint16_t panel;      // the panel pixel after the knob is drawn
    } cases[] = {
        {"exact magenta", PixelFormat::Rgb888, kMagenta, RGB(255, 0, 255), 1, 0, kPanel},
        {"one step off magenta", PixelFormat::Rgb888, kOneOffMagenta, RGB(255, 0, 255), 0,
         kOneOffMagenta, RgbTo565(kOneOffMagenta)},
        {"one step off in green", PixelFormat::Rgb888, 0xFF01FF, RGB(255, 0, 255), 0, 0xFF01FF,
         RgbTo565(0xFF01FF)},
        {"opaque black", PixelFormat::Rgb888, 0x000000, RGB(255, 0, 255), 0, 0x000000, 0x0000},
        {"opaque white", PixelFormat::Rgb888, 0xFFFFFF, RGB(255, 0, 255), 0, 0xFFFFFF, 0xFFFF},
        {"magenta on a 565 skin", PixelFormat::Rgb565, 0xF81F, RGB(255, 0, 255), 1, 0, kPanel},
        // The key is taken to 565 too: 254 and 255 red are the same there.
        {"565 skin, key one step off", PixelFormat::Rgb565, 0xF81F, RGB(254, 0, 255), 1, 0, kPanel},
        {"565 skin, red one step down", PixelFormat::Rgb565, 0xF01F, RGB(255, 0, 255), 0, 0xF01F,
         0xF01F},
        {"565 skin, opaque black", PixelFormat::Rgb565, 0x0000, RGB(255, 0, 255), 0, 0, 0},
    };
    // On a 565 skin only the low 16 bits fit, 0x55AA, which is why the check further down narrows
    // the value in the same way.
    constexpr uint32_t kOutside = 0x0055AA;  // skin pixels beyond the knob picture
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Larger than the 3 x 2 knob in its top left corner, so that a black-out reaching too far
        // shows in the surrounding pixels.
        Canvas skin(MakeSurface(c.skinFormat, 5, 4, kOutside));
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                if (c.skinFormat == PixelFormat::Rgb888)
                    skin.pixels().Row888(y)[x] = c.knob;
                else
                    skin.pixels().Row565(y)[x] = static_cast<uint16_t>(c.knob);
            }
        }
        // Starts as all ones, so the opaque cases pass only if the copy really writes zeros.
        Canvas mask(MakeSurface(PixelFormat::Mono1, 3, 2, 1));
        Canvas panel(MakeSurface(PixelFormat::Rgb565, 6, 4, kPanel));

        // A colour-to-mono copy takes its key from the source DC's background colour: pixels equal
        // to it become 1, the rest 0. The key must be set before this copy, and it is replaced
        // right after it.
        SetBkColor(skin.dc(), c.key);
        ASSERT_TRUE(BitBlt(mask.dc(), 0, 0, 3, 2, skin.dc(), 0, 0, SRCCOPY));
        // When mono lands on colour, 0 takes the destination's text colour and 1 its background.
        // White text and black background make the AND keep opaque pixels and clear transparent
        // ones. Without this step the final OR would mix the key colour into the panel: 0x4A69 |
        // 0xF81F is 0xFA7F.
        SetTextColor(skin.dc(), RGB(255, 255, 255));
        SetBkColor(skin.dc(), RGB(0, 0, 0));
        ASSERT_TRUE(BitBlt(skin.dc(), 0, 0, 3, 2, mask.dc(), 0, 0, SRCAND));
        // The panel's DC keeps its default colours, black text and white background, so the same
        // mask now works the other way round: 1 leaves the panel as it is and 0 clears a hole for
        // the knob.
        ASSERT_TRUE(BitBlt(panel.dc(), 2, 1, 3, 2, mask.dc(), 0, 0, SRCAND));
        // Each pixel is now zero on one side of the OR, in the panel where the knob is opaque and
        // in the skin where it is transparent, so the OR acts as a plain choice between the two.
        ASSERT_TRUE(BitBlt(panel.dc(), 2, 1, 3, 2, skin.dc(), 0, 0, SRCPAINT));

        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                EXPECT_EQ(mask.At(x, y), c.mask) << x << "," << y;
                EXPECT_EQ(skin.At(x, y), c.knobAfter) << x << "," << y;
                // The knob was drawn at (2, 1), hence the shift. Magenta one step off still
                // reaches the panel, as 0xF81F, because the mask was made at 888, before the lower
                // bits were dropped.
                EXPECT_EQ(panel.At(x + 2, y + 1), c.panel) << x << "," << y;
            }
        }
        uint32_t outside = c.skinFormat == PixelFormat::Rgb888 ? kOutside : uint16_t(kOutside);
        // The pixels just right of the knob picture and just below it.
        EXPECT_EQ(skin.At(3, 0), outside);
        EXPECT_EQ(skin.At(0, 2), outside);
        // The knob covers columns 2 to 4 and rows 1 to 2 of the panel; these three pixels touch it
        // on the left, on the right and below.
        EXPECT_EQ(panel.At(1, 1), kPanel);
        EXPECT_EQ(panel.At(5, 2), kPanel);
        EXPECT_EQ(panel.At(2, 3), kPanel);
    }
}

TEST(GdiBlit, ConversionsAndRasterOperations) {
    using F = PixelFormat;
    // The source's background matters only when colour goes to mono, and the destination's two
    // colours only when mono goes to colour. The source is converted to the destination's format
    // first and combined afterwards: 0xF800 becomes 0xFF0000, and ORed into 0x0000FF gives
    // 0xFF00FF. Going down to 565 cuts bits off: 0xFE07FF gives fields 31, 1 and 31, that is
    // 0xF83F.
    struct Case {
        const char* name;
        F sourceFormat;
        uint32_t source;
        COLORREF sourceBackground;
        F destFormat;
        uint32_t dest;
        COLORREF destText, destBackground;
        DWORD rop;
        uint32_t expected;
    } cases[] = {
        {"888 to 565 truncates", F::Rgb888, 0xFE07FF, 0, F::Rgb565, 0, 0, 0, SRCCOPY, 0xF83F},
        {"565 to 888 replicates high bits", F::Rgb565, 0x0841, 0, F::Rgb888, 0, 0, 0, SRCCOPY,
         0x080808},
        {"565 magenta to 888", F::Rgb565, 0xF81F, 0, F::Rgb888, 0, 0, 0, SRCCOPY, kMagenta},
        {"565 to 565 as is", F::Rgb565, 0x1234, 0, F::Rgb565, 0, 0, 0, SRCCOPY, 0x1234},
        {"888 to 888 as is", F::Rgb888, 0x123456, 0, F::Rgb888, 0, 0, 0, SRCCOPY, 0x123456},
        {"888 to mono, the key", F::Rgb888, kOneOffMagenta, RGB(254, 0, 255), F::Mono1, 0, 0, 0,
         SRCCOPY, 1},
        {"888 to mono, exact only", F::Rgb888, kMagenta, RGB(254, 0, 255), F::Mono1, 1, 0, 0,
         SRCCOPY, 0},
        {"565 to mono, the key", F::Rgb565, 0xF81F, RGB(255, 0, 255), F::Mono1, 0, 0, 0, SRCCOPY,
         1},
        {"mono 1 to 565 background", F::Mono1, 1, 0, F::Rgb565, 0, RGB(255, 0, 0), RGB(0, 0, 255),
         SRCCOPY, 0x001F},
        {"mono 0 to 565 text", F::Mono1, 0, 0, F::Rgb565, 0, RGB(255, 0, 0), RGB(0, 0, 255),
         SRCCOPY, 0xF800},
        {"mono 1 to 888 background", F::Mono1, 1, 0, F::Rgb888, 0, RGB(1, 2, 3), RGB(4, 5, 6),
         SRCCOPY, 0x040506},
        {"mono 0 to 888 text", F::Mono1, 0, 0, F::Rgb888, 0, RGB(1, 2, 3), RGB(4, 5, 6), SRCCOPY,
         0x010203},
        {"mono to mono ignores colours", F::Mono1, 1, 0, F::Mono1, 0, RGB(255, 255, 255), 0,
         SRCCOPY, 1},
        {"OR of 888 into 565", F::Rgb888, 0xFF0000, 0, F::Rgb565, 0x001F, 0, 0, SRCPAINT, 0xF81F},
        {"OR of 565 into 888", F::Rgb565, 0xF800, 0, F::Rgb888, 0x0000FF, 0, 0, SRCPAINT, kMagenta},
        {"OR of mono into mono", F::Mono1, 1, 0, F::Mono1, 0, 0, 0, SRCPAINT, 1},
        {"AND of 565 into 565", F::Rgb565, 0x07FF, 0, F::Rgb565, 0xF81F, 0, 0, SRCAND, 0x001F},
        {"AND of mono 0 blacks out", F::Mono1, 0, 0, F::Rgb888, 0x123456, RGB(0, 0, 0),
         RGB(255, 255, 255), SRCAND, 0},
        {"AND of mono 1 keeps", F::Mono1, 1, 0, F::Rgb888, 0x123456, RGB(0, 0, 0),
         RGB(255, 255, 255), SRCAND, 0x123456},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas source(MakeRow(c.sourceFormat, {c.source, c.source}));
        // One pixel wider than the source. The copy starts at column 1, so column 0 shows whether
        // anything is written to the left of it.
        Canvas dest(MakeRow(c.destFormat, {c.dest, c.dest, c.dest}));
        SetBkColor(source.dc(), c.sourceBackground);
        SetTextColor(dest.dc(), c.destText);
        SetBkColor(dest.dc(), c.destBackground);
        ASSERT_TRUE(BitBlt(dest.dc(), 1, 0, 2, 1, source.dc(), 0, 0, c.rop));
        EXPECT_EQ(dest.At(0), c.dest) << "left of the copy";
        EXPECT_EQ(dest.At(1), c.expected);
        EXPECT_EQ(dest.At(2), c.expected);
    }
}

// A refused request returns FALSE before any pixel changes. Negative extents are refused on the
// source side as well as on the destination side, so there is no mirrored drawing here. A zero
// width is no error: it succeeds and writes nothing.
TEST(GdiBlit, UnsupportedRequestsLeaveTheDestinationAlone) {
    Canvas source(MakeRow(PixelFormat::Rgb565, {1, 2}));
    // Sevens occur nowhere in the source, so a single copied pixel would show.
    Canvas dest(MakeRow(PixelFormat::Rgb565, {7, 7}));
    constexpr DWORD kInvertedCopy = 0x00330008;
    EXPECT_FALSE(BitBlt(dest.dc(), 0, 0, 2, 1, source.dc(), 0, 0, kInvertedCopy));
    EXPECT_FALSE(BitBlt(dest.dc(), 0, 0, -2, 1, source.dc(), 0, 0, SRCCOPY));
    EXPECT_FALSE(StretchBlt(dest.dc(), 0, 0, 2, 1, source.dc(), 2, 0, -2, 1, SRCCOPY));
    EXPECT_FALSE(StretchBlt(dest.dc(), 0, 0, 1, -1, source.dc(), 0, 0, 2, 1, SRCCOPY));
    EXPECT_TRUE(BitBlt(dest.dc(), 0, 0, 0, 1, source.dc(), 0, 0, SRCCOPY)) << "empty is fine";
    EXPECT_EQ(dest.At(0), 7u);
    EXPECT_EQ(dest.At(1), 7u);
}

// A window of 640 x 3, drawn into through its DC from a source of known
// pixels; what lands in the window and what the DC reports as changed.
class ClippedCopy : public ::testing::Test {
  protected:
    static constexpr int kWidth = 640, kHeight = 3;
    // No source pixel has this value: SourceValue reaches at most 2 * 700 + 640 + 1 = 2041, for
    // the widest source of 641 columns.
    static constexpr uint16_t kUntouched = 0xFFFF;

    void SetUp() override {
        window_ = MakeSurface(PixelFormat::Rgb565, kWidth, kHeight, kUntouched);
        // The lambda captures nothing and gets the fixture back through the pointer registered
        // beside it, so the reports land in this object's list.
        auto report = [](void* self, const RECT& r) {
            static_cast<ClippedCopy*>(self)->reports_.push_back(r);
        };
        dc_ = gdi::CreateSurfaceDC(&window_, {report, this});
    }
    // Runs before the members are destroyed, so the DC goes while the surface and the report list
    // it points to still exist.
    void TearDown() override { gdi::DestroySurfaceDC(dc_); }

    // Source pixel (x, y) holds a value that survives a trip through 888.
    static uint16_t SourceValue(int x, int y) { return static_cast<uint16_t>(y * 700 + x + 1); }
    // The 888 source holds the 565 values widened, and narrowing them gives the same values back.
    // One formula, SourceValue, can therefore predict the window for both formats. The row step of
    // 700 exceeds the widest source, so no two pixels share a value and a shifted copy cannot pass
    // for a right one.
    static Surface MakeSource(PixelFormat format, int width) {
        Surface s = MakeSurface(format, width, kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < width; ++x) {
                if (format == PixelFormat::Rgb565)
                    s.Row565(y)[x] = SourceValue(x, y);
                else
                    s.Row888(y)[x] = Rgb565ToRgb(SourceValue(x, y));
            }
        }
        return s;
    }

    Surface window_;
    HDC dc_ = nullptr;
    // One rectangle per report, in window coordinates; a test that copies more than once clears
    // the list in between.
    std::vector<RECT> reports_;
};

TEST_F(ClippedCopy, EveryCopyStaysInsideBothSurfaces) {
    // Clipping one side moves the other along with it. With x -5 and width 10, window columns 0 to
    // 4 take source columns 5 to 9. With x 10, sx -3 and width 6, columns 10 to 12 have no source
    // pixel, and 13 to 15 take source columns 0 to 2.
    struct Case {
        const char* name;
        int sourceWidth;
        int x, y, w, h, sx, sy;
        RECT changed;  // right and bottom excluded; all zero when nothing is written
    } cases[] = {
        {"one column past the 640-wide window", 641, 0, 0, 641, 3, 0, 0, {0, 0, 640, 3}},
        {"starting left of the window", 100, -5, 0, 10, 3, 0, 0, {0, 0, 5, 3}},
        {"source running out on the right", 100, 600, 0, 50, 3, 80, 0, {600, 0, 620, 3}},
        {"source starting before its left edge", 100, 10, 0, 6, 3, -3, 0, {13, 0, 16, 3}},
        {"rows past the bottom", 100, 4, 2, 5, 5, 0, 0, {4, 2, 9, 3}},
        {"source rows starting above it", 100, 4, 0, 5, 3, 0, -2, {4, 2, 9, 3}},
        {"entirely beside the window", 100, 700, 0, 5, 3, 0, 0, {0, 0, 0, 0}},
        {"whole rows, past the bottom", 640, 0, 1, 640, 5, 0, 0, {0, 1, 640, 3}},
        {"whole rows, the source starting above it", 640, 0, 0, 640, 3, 0, -1, {0, 1, 640, 3}},
        {"whole rows from lower down the source", 640, 0, 0, 640, 3, 0, 1, {0, 0, 640, 2}},
    };
    for (PixelFormat format : {PixelFormat::Rgb565, PixelFormat::Rgb888}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (format == PixelFormat::Rgb565 ? " (565)" : " (888)"));
            // Assigned in place: the DC was made from this member's address and goes on drawing
            // into it, so it need not be made again for each case.
            window_ = MakeSurface(PixelFormat::Rgb565, kWidth, kHeight, kUntouched);
            reports_.clear();
            Canvas source(MakeSource(format, c.sourceWidth));
            // Succeeds even for the case that lies entirely beside the window; having nothing to
            // copy is not a failure.
            ASSERT_TRUE(BitBlt(dc_, c.x, c.y, c.w, c.h, source.dc(), c.sx, c.sy, SRCCOPY));

            const RECT& r = c.changed;
            // A right edge of 0 marks the case that writes nothing, which must not produce even an
            // empty report.
            if (r.right == 0) {
                EXPECT_TRUE(reports_.empty());
            } else {
                // A copy is reported once, with the rectangle already clipped to both surfaces,
                // not the one asked for.
                ASSERT_EQ(reports_.size(), 1u);
                EXPECT_EQ(reports_[0].left, r.left);
                EXPECT_EQ(reports_[0].top, r.top);
                EXPECT_EQ(reports_[0].right, r.right);
                EXPECT_EQ(reports_[0].bottom, r.bottom);
            }
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    // For the all-zero rectangle this is false everywhere, so the loop then checks
                    // that the whole window is untouched.
                    bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                    uint16_t expected =
                        inside ? SourceValue(x - c.x + c.sx, y - c.y + c.sy) : kUntouched;
                    ASSERT_EQ(window_.Row565(y)[x], expected) << x << "," << y;
                }
            }
        }
    }
}

TEST_F(ClippedCopy, StretchedCopyIsClippedToo) {
    Canvas source(MakeSource(PixelFormat::Rgb888, 100));
    // Halving 100 columns into 50 from x 600: the window ends at 640.
    ASSERT_TRUE(StretchBlt(dc_, 600, 0, 50, 3, source.dc(), 0, 0, 100, 3, SRCCOPY));
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].left, 600);
    EXPECT_EQ(reports_[0].right, 640);
    EXPECT_EQ(window_.Row565(1)[600], SourceValue(0, 1));
    // Window column 639 is the 40th of the stretched columns, index 39, and reads source column 2
    // * 39 = 78. Clipping must not change the scale: squeezing all 100 columns into the visible 40
    // would give another value here.
    EXPECT_EQ(window_.Row565(1)[639], SourceValue(78, 1));

    // Starting 10 columns left of the source: dest i reads column 2i - 10.
    reports_.clear();
    ASSERT_TRUE(StretchBlt(dc_, 0, 0, 10, 3, source.dc(), -10, 0, 20, 3, SRCCOPY));
    ASSERT_EQ(reports_.size(), 1u);
    // Destination column 4 would read source column -2 and is skipped; column 5 reads column 0 and
    // is the first one written.
    EXPECT_EQ(reports_[0].left, 5);
    EXPECT_EQ(reports_[0].right, 10);
    EXPECT_EQ(window_.Row565(0)[4], kUntouched);
    EXPECT_EQ(window_.Row565(0)[5], SourceValue(0, 0));
    EXPECT_EQ(window_.Row565(0)[9], SourceValue(8, 0));
}

// A source rectangle running past the source's right and bottom edges: only
// the destination pixels whose source pixel lies inside are written.
TEST_F(ClippedCopy, StretchedCopyStopsAtTheSourcesFarEdges) {
    for (PixelFormat format : {PixelFormat::Rgb565, PixelFormat::Rgb888}) {
        SCOPED_TRACE(format == PixelFormat::Rgb565 ? "565" : "888");
        window_ = MakeSurface(PixelFormat::Rgb565, kWidth, kHeight, kUntouched);
        reports_.clear();
        Canvas source(MakeSource(format, 100));
        // Columns 90, 92 ... 108 into 10 at x 10; rows 1, 2, 3 (of three) at y 0.
        ASSERT_TRUE(StretchBlt(dc_, 10, 0, 10, 3, source.dc(), 90, 1, 20, 4, SRCCOPY));
        ASSERT_EQ(reports_.size(), 1u);
        EXPECT_EQ(reports_[0].left, 10);
        EXPECT_EQ(reports_[0].top, 0);
        // Destination column 15 would read source column 90 + 2 * 5 = 100, one past the last, so
        // writing stops after column 14.
        EXPECT_EQ(reports_[0].right, 15);
        // Four source rows go into three, so destination rows 0, 1 and 2 read rows 1, 2 and 3. The
        // source ends at row 2, which leaves two rows to write.
        EXPECT_EQ(reports_[0].bottom, 2);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                bool inside = x >= 10 && x < 15 && y < 2;
                uint16_t expected = inside ? SourceValue(90 + 2 * (x - 10), 1 + y) : kUntouched;
                ASSERT_EQ(window_.Row565(y)[x], expected) << x << "," << y;
            }
        }
    }
}

TEST(GdiBlit, StretchPicksTheNearestSourcePixelRoundingDown) {
    // Destination pixel i reads source pixel i * sourceLength / destLength, rounded down. For 5
    // into 3 that is 0, 5/3 and 10/3, giving 0, 1 and 3; for 2 into 5 the quotients 0, 0.4, 0.8,
    // 1.2 and 1.6 give 0, 0, 0, 1, 1.
    struct Case {
        int sourceLength, destLength;
        std::vector<int> picked;  // source index of each destination pixel
    } cases[] = {
        {4, 2, {0, 2}},
        {5, 2, {0, 2}},
        {5, 3, {0, 1, 3}},
        {25, 12, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22}},  // the knob strip's rows
        {48, 24, {0,  2,  4,  6,  8,  10, 12, 14, 16, 18, 20, 22,
                  24, 26, 28, 30, 32, 34, 36, 38, 40, 42, 44, 46}},
        {2, 5, {0, 0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sourceLength) + " into " + std::to_string(c.destLength));
        // Along x and along y at once: pixel value = 100 * row + column.
        Surface grid = MakeSurface(PixelFormat::Rgb565, c.sourceLength, c.sourceLength);
        for (int y = 0; y < c.sourceLength; ++y) {
            // The longest side is 48, so columns stay below 100 and each value names one row and
            // column. The largest, 4747, fits in 16 bits.
            for (int x = 0; x < c.sourceLength; ++x) grid.Row565(y)[x] = uint16_t(100 * y + x);
        }
        Canvas source(std::move(grid));
        Canvas dest(MakeSurface(PixelFormat::Rgb565, c.destLength, c.destLength));
        ASSERT_TRUE(StretchBlt(dest.dc(), 0, 0, c.destLength, c.destLength, source.dc(), 0, 0,
                               c.sourceLength, c.sourceLength, SRCCOPY));
        for (int y = 0; y < c.destLength; ++y) {
            for (int x = 0; x < c.destLength; ++x) {
                EXPECT_EQ(dest.At(x, y), uint32_t(100 * c.picked[y] + c.picked[x]))
                    << x << "," << y;
            }
        }
    }
}

TEST(GdiBlit, ShrunkKnobKeepsItsTransparency) {
    // The mask and the picture are shrunk with the same geometry, so the
    // AND and OR still meet pixel for pixel: a 4x2 knob, transparent on the
    // left half, drawn at half size.
    Canvas mask(MakeSurface(PixelFormat::Mono1, 4, 2));
    Canvas knob(MakeSurface(PixelFormat::Rgb888, 4, 2));
    for (int y = 0; y < 2; ++y) {
        // A mono surface stores one byte per pixel, so these two bytes are the two left columns.
        // The right half of the mask and the left half of the knob keep the surface's initial
        // value, which has to be 0 for the results below.
        mask.pixels().RowBytes(y)[0] = mask.pixels().RowBytes(y)[1] = 1;
        knob.pixels().Row888(y)[2] = knob.pixels().Row888(y)[3] = 0xFF0000;
    }
    Canvas panel(MakeSurface(PixelFormat::Rgb565, 2, 1, 0x1234));
    // Destination columns 0 and 1 read source columns 0 and 2. Column 0 finds mask 1 and keeps
    // 0x1234; column 1 finds mask 0, turns black and then takes the knob's red, 0xF800.
    ASSERT_TRUE(StretchBlt(panel.dc(), 0, 0, 2, 1, mask.dc(), 0, 0, 4, 2, SRCAND));
    ASSERT_TRUE(StretchBlt(panel.dc(), 0, 0, 2, 1, knob.dc(), 0, 0, 4, 2, SRCPAINT));
    EXPECT_EQ(panel.At(0), 0x1234u);
    EXPECT_EQ(panel.At(1), 0xF800u);
}

// A loaded picture is drawn onto the screen many times; whatever changes its
// pixels in between must show in the next copy.
TEST(GdiBlit, CopiesToTheScreenFormatFollowEveryChangeOfThePicture) {
    Canvas picture(MakeRow(PixelFormat::Rgb888, {0xFF0000, 0xFF0000}));
    Canvas screen(MakeRow(PixelFormat::Rgb565, {0, 0}));
    Canvas paint(MakeRow(PixelFormat::Rgb888, {0x00FF00, 0x0000FF}));
    // Copies the picture afresh and returns what arrived. It uses EXPECT because a fatal assertion
    // cannot stand in a lambda that returns a value.
    auto show = [&] {
        EXPECT_TRUE(BitBlt(screen.dc(), 0, 0, 2, 1, picture.dc(), 0, 0, SRCCOPY));
        return std::vector<uint32_t>{screen.At(0), screen.At(1)};
    };
    EXPECT_EQ(show(), (std::vector<uint32_t>{0xF800, 0xF800}));

    BitBlt(picture.dc(), 0, 0, 1, 1, paint.dc(), 0, 0, SRCCOPY);
    EXPECT_EQ(show(), (std::vector<uint32_t>{0x07E0, 0xF800})) << "after a copy into it";

    // Two columns into one picks the first, green. ORed into the red of pixel 1 it gives 0xFFFF00,
    // which is 0xFFE0 at 565.
    StretchBlt(picture.dc(), 1, 0, 1, 1, paint.dc(), 0, 0, 2, 1, SRCPAINT);
    EXPECT_EQ(show(), (std::vector<uint32_t>{0x07E0, 0xFFE0})) << "after a stretched OR";

    // This change goes through no DC at all, yet the next copy must not show an earlier conversion
    // of the picture.
    picture.pixels().Row888(0)[0] = 0xFFFFFF;
    EXPECT_EQ(show(), (std::vector<uint32_t>{0xFFFF, 0xFFE0})) << "after a direct write";

    Canvas half(MakeRow(PixelFormat::Rgb565, {0}));
    EXPECT_TRUE(StretchBlt(half.dc(), 0, 0, 1, 1, picture.dc(), 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(half.At(0), 0xFFFFu) << "stretched from the same picture";
}

// A mask is drawn onto colour with the colours of the DC it lands in, which
// may differ from one copy to the next, and shows every change of its own.
TEST(GdiBlit, MonochromeOntoColourFollowsTheDestinationsColoursAndTheMask) {
    Canvas mask(MakeRow(PixelFormat::Mono1, {1, 0}));
    Canvas first(MakeRow(PixelFormat::Rgb565, {0x1111, 0x1111}));
    Canvas second(MakeRow(PixelFormat::Rgb565, {0x1111, 0x1111}));
    // Mask pixel 0 is 1 and shows the background colour of the DC drawn onto; mask pixel 1 is 0
    // and shows its text colour.
    auto show = [&mask](const Canvas& onto) {
        EXPECT_TRUE(BitBlt(onto.dc(), 0, 0, 2, 1, mask.dc(), 0, 0, SRCCOPY));
        return std::vector<uint32_t>{onto.At(0), onto.At(1)};
    };
    EXPECT_EQ(show(first), (std::vector<uint32_t>{0xFFFF, 0})) << "white background, black text";

    SetTextColor(second.dc(), RGB(255, 0, 0));
    SetBkColor(second.dc(), RGB(0, 0, 255));
    EXPECT_EQ(show(second), (std::vector<uint32_t>{0x001F, 0xF800})) << "another DC's colours";
    // Going back to the first DC with the same unchanged mask shows that the second DC's colours
    // do not stick to the mask.
    EXPECT_EQ(show(first), (std::vector<uint32_t>{0xFFFF, 0})) << "the first DC again";

    SetTextColor(first.dc(), RGB(0, 255, 0));
    EXPECT_EQ(show(first), (std::vector<uint32_t>{0xFFFF, 0x07E0})) << "after a colour change";

    Canvas flipped(MakeRow(PixelFormat::Mono1, {0, 1}));
    // Mono to mono copies the bits and ignores colours. The mask becomes 0, 1, so the text colour
    // now comes first and the background second.
    BitBlt(mask.dc(), 0, 0, 2, 1, flipped.dc(), 0, 0, SRCCOPY);
    EXPECT_EQ(show(first), (std::vector<uint32_t>{0x07E0, 0xFFFF})) << "after a copy into it";
}

// A new compatible bitmap is black until drawn into, however it is first
// used: read, partly written, written whole or combined with.
TEST(GdiBlit, ANewCompatibleBitmapIsBlackWhereverNothingWasDrawn) {
    Canvas screen(MakeSurface(PixelFormat::Rgb565, 4, 2, 0x1234));
    Canvas paint(MakeSurface(PixelFormat::Rgb565, 4, 2, 0x0841));
    constexpr uint32_t P = 0x0841;
    // The clipped case asks for the bitmap's full size but starts at x -1: columns 0 to 2 take
    // paint columns 1 to 3 and column 3 stays black. The size of a request alone does not say
    // whether it covers the bitmap. The OR and AND cases need real zeros to combine with: 0 | P is
    // P, 0 & P is 0.
    struct Case {
        const char* name;
        int x, y, width, height;
        DWORD rop;
        std::vector<uint32_t> expected;  // both rows, left to right
    } cases[] = {
        {"nothing drawn", 0, 0, 0, 0, SRCCOPY, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"copied whole", 0, 0, 4, 2, SRCCOPY, {P, P, P, P, P, P, P, P}},
        {"copied in part", 1, 0, 2, 1, SRCCOPY, {0, P, P, 0, 0, 0, 0, 0}},
        {"one row short", 0, 0, 4, 1, SRCCOPY, {P, P, P, P, 0, 0, 0, 0}},
        {"whole size, clipped on the left", -1, 0, 4, 2, SRCCOPY, {P, P, P, 0, P, P, P, 0}},
        {"ORed whole", 0, 0, 4, 2, SRCPAINT, {P, P, P, P, P, P, P, P}},
        {"ANDed whole", 0, 0, 4, 2, SRCAND, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // A new DC and bitmap for each case, since it is the first use of a bitmap that is tested.
        HDC dc = CreateCompatibleDC(screen.dc());
        HBITMAP fresh = CreateCompatibleBitmap(screen.dc(), 4, 2);
        ASSERT_NE(fresh, nullptr);
        SelectObject(dc, fresh);
        // A width of 0 stands for no drawing at all, so that the bitmap's first use is the read
        // below.
        if (c.width > 0) BitBlt(dc, c.x, c.y, c.width, c.height, paint.dc(), 0, 0, c.rop);
        // Filled with white, so that black in the result must have been copied out of the new
        // bitmap.
        Canvas out(MakeSurface(PixelFormat::Rgb565, 4, 2, 0xFFFF));
        ASSERT_TRUE(BitBlt(out.dc(), 0, 0, 4, 2, dc, 0, 0, SRCCOPY));
        std::vector<uint32_t> got;
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 4; ++x) got.push_back(out.At(x, y));
        }
        EXPECT_EQ(got, c.expected) << c.name;
        // The DC goes first, because a bitmap should not be deleted while it is still selected
        // into one.
        DeleteDC(dc);
        DeleteObject(fresh);
    }

    HBITMAP untouched = CreateCompatibleBitmap(screen.dc(), 3, 1);
    const Surface* pixels = gdi::BitmapSurface(untouched);
    ASSERT_NE(pixels, nullptr);
    // Three 565 pixels take 6 bytes, all zero, though no copy has ever touched this bitmap.
    EXPECT_EQ(pixels->data, PixelBytes(6, 0)) << "its pixels asked for straight away";
    DeleteObject(untouched);
}

// Same-format copies work on whole rows of bytes at a time: every length from
// one pixel to several vector widths, at odd alignments, clipped on either
// side and within one bitmap, must come out as a pixel-by-pixel model of the
// operation says, with nothing written outside the copied run of each row.
TEST(GdiBlit, SameFormatBlocksMatchAPixelByPixelModel) {
    struct Case {
        PixelFormat format;
        DWORD rop;
    } cases[] = {
        {PixelFormat::Rgb565, SRCAND},   {PixelFormat::Rgb565, SRCPAINT},
        {PixelFormat::Rgb565, SRCCOPY},  {PixelFormat::Rgb888, SRCAND},
        {PixelFormat::Rgb888, SRCPAINT}, {PixelFormat::Mono1, SRCAND},
        {PixelFormat::Mono1, SRCPAINT},
    };
    constexpr int kWidth = 80, kRows = 3;
    // A repeatable scattered pattern. The unsigned product wraps round at 32 bits, which is well
    // defined, and the shift leaves as many bits as the format holds: 1, 16 or 24.
    auto sourceValue = [](PixelFormat f, int x, int y) -> uint32_t {
        uint32_t v = 0x9E3779B9u * static_cast<uint32_t>(x * 7 + y * 131 + 1);
        return f == PixelFormat::Mono1 ? (v >> 7) & 1 : f == PixelFormat::Rgb565 ? v >> 16 : v >> 8;
    };
    // Uses another multiplier and other steps than the source pattern, so that the two differ and
    // a skipped or misplaced pixel shows.
    auto destValue = [](PixelFormat f, int x, int y) -> uint32_t {
        uint32_t v = 0x85EBCA6Bu * static_cast<uint32_t>(x * 3 + y * 17 + 5);
        return f == PixelFormat::Mono1 ? (v >> 9) & 1 : f == PixelFormat::Rgb565 ? v >> 16 : v >> 8;
    };
    for (const Case& c : cases) {
        for (bool withinOne : {false, true}) {
            for (int width :
                 {1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 48, 63, 64, 65, 71}) {
                // -4 starts left of both surfaces; 5 runs past the source's end.
                for (int offset : {-4, 0, 1, 3, 5}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "format " << static_cast<int>(c.format) << " rop " << std::hex
                                 << c.rop << std::dec << " width " << width << " offset " << offset
                                 << (withinOne ? " within one bitmap" : ""));
                    Canvas other(MakeSurface(c.format, kWidth, kRows));
                    Canvas dest(MakeSurface(c.format, kWidth, kRows));
                    // Within one bitmap the destination is its own source; the other canvas is
                    // then filled but not read.
                    const Canvas& source = withinOne ? dest : other;
                    for (int y = 0; y < kRows; ++y) {
                        for (int x = 0; x < kWidth; ++x) {
                            SetPixelValue(other.pixels(), x, y, sourceValue(c.format, x, y));
                            SetPixelValue(dest.pixels(), x, y, destValue(c.format, x, y));
                        }
                    }
                    // Pixel x reads column x + offset + 1, so source and destination are never
                    // aligned alike. For -4 that is x - 3, which moves pixels to the right; the
                    // other offsets move them left, so both directions of overlap occur within one
                    // bitmap.
                    int sourceX = 2 * offset + 1;
                    ASSERT_TRUE(
                        BitBlt(dest.dc(), offset, 0, width, kRows, source.dc(), sourceX, 0, c.rop));
                    for (int y = 0; y < kRows; ++y) {
                        for (int x = 0; x < kWidth; ++x) {
                            // Taken from the formula, not from the surface, which the copy has
                            // already overwritten.
                            uint32_t before = destValue(c.format, x, y);
                            uint32_t expected = before;
                            int fromX = x - offset + sourceX;
                            // At offset -4 the first column with a source pixel is 3, so widths up
                            // to 7 copy nothing and width 8 copies one pixel. At offset 5 the
                            // source starts at 11, and width 71 would end at 82, so its last two
                            // columns are left alone.
                            bool copied =
                                x >= offset && x < offset + width && fromX >= 0 && fromX < kWidth;
                            if (copied) {
                                // Within one bitmap the source is read before anything is
                                // written.
                                uint32_t in = withinOne ? destValue(c.format, fromX, y)
                                                        : sourceValue(c.format, fromX, y);
                                expected = c.rop == SRCAND     ? before & in
                                           : c.rop == SRCPAINT ? before | in
                                                               : in;
                            }
                            ASSERT_EQ(dest.At(x, y), expected) << "at " << x << "," << y;
                        }
                    }
                }
            }
        }
    }
}

TEST(GdiBlit, OverlappingCopyWithinOneBitmapReadsTheSourceFirst) {
    Canvas row(MakeRow(PixelFormat::Rgb565, {1, 2, 3, 4, 5}));
    // Copying left to right in place would read pixels already overwritten and spread the first 1
    // along the whole row.
    ASSERT_TRUE(BitBlt(row.dc(), 1, 0, 4, 1, row.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(std::vector<uint32_t>({row.At(0), row.At(1), row.At(2), row.At(3), row.At(4)}),
              std::vector<uint32_t>({1, 1, 2, 3, 4}));
    // The same overlap the other way: here it is copying from the right end that would go wrong,
    // filling the row with the last value, 4.
    ASSERT_TRUE(BitBlt(row.dc(), 0, 0, 4, 1, row.dc(), 1, 0, SRCCOPY));
    EXPECT_EQ(std::vector<uint32_t>({row.At(0), row.At(1), row.At(2), row.At(3), row.At(4)}),
              std::vector<uint32_t>({1, 2, 3, 4, 4}));
}

}  // namespace
}  // namespace sim::testing
