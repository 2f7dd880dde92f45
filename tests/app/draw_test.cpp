// Painting the panel and redrawing single knobs straight onto the window,
// checked pixel by pixel against the fixture skin.
#include <cstring>

#include "app/app.h"
#include "app_test_support.h"
#include "gdi/gdi_internal.h"
#include "panel/sliders.h"
#include "panel/stylus.h"
#include "skin/draw.h"
#include "skin/skin.h"
#include "tests/user/real_device.h"
#include "user/window.h"

namespace {

using apptest::AppTest;
using apptest::SkinPixel;

// ChangedArea takes a pixel that still holds this value as untouched, so the colour must be one
// that no drawing can produce.
const uint16_t Sentinel = 0x1234;  // a colour the fixture never yields
const uint16_t Green565 = sim::RgbTo565(apptest::KnobGreen);

struct Box {
    // The start values lie outside any real surface, so the first pixel fed through min and max
    // sets all four edges. An area with no hits keeps them and so equals no real strip.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive
    bool operator==(const Box&) const = default;
};
// Lets a failed EXPECT_EQ on two boxes print their edges.
std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << "[" << b.left << "," << b.top << " .. " << b.right << "," << b.bottom << "]";
}

// Each test sets a screen up with Prepare, floods the window with Sentinel, draws, and then asks
// either where pixels changed (ChangedArea) or whether they are the right ones (FirstMismatch
// against ExpectedPixel).
class PanelDrawing : public AppTest {
  protected:
    static void SetUpTestSuite() { apptest::WriteSkinFixtures(); }

    // The screen comes first because both the skin file and the slider layout depend on its
    // orientation. LayoutSliders also places the knobs from the held values, so a test sets its
    // own knobOffset only after this call.
    void Prepare(int width, int height, int scale) {
        UseScreen(width, height, scale);
        ASSERT_EQ(LoadSkin(), 1);
        LayoutSliders();
        ASSERT_NE(apptest::CreateMainDialogForTest(), nullptr);
    }

    // Returns the window's own surface by reference, so FillClient writes straight into what the
    // drawing code will paint over.
    sim::Surface& Client() { return sim::user::Find(MainDialog)->client; }
    uint16_t At(int x, int y) { return Client().Row565(y)[x]; }
    void FillClient(uint16_t colour) {
        for (int y = 0; y < Client().height; ++y) {
            for (int x = 0; x < Client().width; ++x) Client().Row565(y)[x] = colour;
        }
    }
    // Gives the bounds of the changed pixels only; untouched gaps inside the box do not show.
    Box ChangedArea() {
        Box box;
        for (int y = 0; y < Client().height; ++y) {
            for (int x = 0; x < Client().width; ++x) {
                if (At(x, y) == Sentinel) continue;
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
                       std::max(box.bottom, y)};
            }
        }
        return box;
    }

    // What the panel shows at VGA scale with the knobs where the table says.
    static uint16_t ExpectedPixel(bool landscape, int x, int y) {
        // Going from the last slider down lets the higher index win where two knobs overlap.
        for (int i = SliderCount - 1; i >= 0; --i) {
            const SliderTrack& t = SliderTable[i];
            // In portrait the knob starts at column 24, one to the left of the track's own left of
            // 25, so offset 50 begins at column 74. In landscape it starts at the track's left.
            int knobLeft = (landscape ? t.left : 24) + t.knobOffset;
            int kx = x - knobLeft, ky = y - t.top;
            if (kx < 0 || kx >= 48 || ky < 0 || ky >= 20) continue;
            // A transparent knob pixel does not end the search: it falls through to a knob with a
            // lower index or to the background.
            if (!apptest::KnobPixelIsTransparent(kx, ky)) {
                return sim::RgbTo565(SkinPixel(landscape, kx, ky));
            }
        }
        // The knob picture takes the top 20 rows of the skin, so the panel's row 0 is the skin's
        // row 20.
        return sim::RgbTo565(SkinPixel(landscape, x, y + 20));
    }
    // The first pixel in `area` that differs from the expected panel.
    std::string FirstMismatch(bool landscape, const Box& area) {
        // The edges are inclusive, so the area must lie within the client. The result is "x,y", or
        // an empty string when all pixels match, which makes a failed comparison name the place.
        for (int y = area.top; y <= area.bottom; ++y) {
            for (int x = area.left; x <= area.right; ++x) {
                if (At(x, y) != ExpectedPixel(landscape, x, y)) {
                    return std::to_string(x) + "," + std::to_string(y);
                }
            }
        }
        return "";
    }
    Box WholeClient() { return {0, 0, Client().width - 1, Client().height - 1}; }
};

TEST_F(PanelDrawing, PaintComposesTheBackgroundAndFiveKnobs) {
    struct Case {
        int width, height;
        std::array<int, 5> offsets;
    } cases[] = {
        {480, 640, {0, 50, 200, 384, 390}},
        {640, 480, {0, 252, 100, 17, 266}},
    };
    for (const Case& c : cases) {
        Prepare(c.width, c.height, 1);
        for (int i = 0; i < SliderCount; ++i) SliderTable[i].knobOffset = c.offsets[i];
        FillClient(Sentinel);
        EXPECT_EQ(PaintPanel(MainDialog), 1);
        EXPECT_EQ(FirstMismatch(c.width > c.height, WholeClient()), "")
            << c.width << "x" << c.height;
        ReleaseSkin();
        sim::user::ResetForTesting();
    }
}

TEST_F(PanelDrawing, HalfScalePaintsAHalfSizePanel) {
    Prepare(240, 320, 2);
    FillClient(Sentinel);
    PaintPanel(MainDialog);
    EXPECT_EQ(ChangedArea(), (Box{0, 0, 239, 293}));  // the client area is 294 rows high
    EXPECT_EQ(At(12 + 6, 37 + 5), Green565);          // inside knob 0, 24 x 10 at (12, 37)
}

// An on-screen redraw touches only its slider's strip, 25 / scale rows high:
// the full width in portrait, the track and 10 / scale on each side in
// landscape (slider 2's strip ends one column beyond the 640-pixel panel).
TEST_F(PanelDrawing, OnScreenRedrawsStayInTheirStrip) {
    struct Case {
        int width, height, scale;
        int slider;
        Box strip;
    } cases[] = {
        {480, 640, 1, 0, {0, 75, 479, 99}},   {480, 640, 1, 4, {0, 407, 479, 431}},
        {640, 480, 1, 1, {0, 228, 319, 252}}, {640, 480, 1, 2, {321, 228, 639, 252}},
        {320, 240, 2, 1, {0, 114, 159, 125}}, {320, 240, 2, 2, {160, 114, 319, 125}},
        {240, 320, 2, 0, {0, 37, 239, 48}},
    };
    for (const Case& c : cases) {
        Prepare(c.width, c.height, c.scale);
        SliderTable[c.slider].knobOffset = 30;
        FillClient(Sentinel);
        DrawKnob(c.slider, KnobOnScreen);
        EXPECT_EQ(ChangedArea(), c.strip) << c.width << "x" << c.height << " slider " << c.slider;
        if (c.scale == 1) {
            EXPECT_EQ(FirstMismatch(c.width > c.height, c.strip), "")
                << c.width << "x" << c.height << " slider " << c.slider;
        }
        ReleaseSkin();
        sim::user::ResetForTesting();
    }
}

TEST_F(PanelDrawing, AHalfScaleKnobIs24By10) {
    Prepare(240, 320, 2);
    SliderTable[0].knobOffset = 40;
    FillClient(Sentinel);
    DrawKnob(0, KnobOnScreen);
    Box green;
    for (int y = 0; y < Client().height; ++y) {
        for (int x = 0; x < Client().width; ++x) {
            if (At(x, y) != Green565) continue;
            green = {std::min(green.left, x), std::min(green.top, y), std::max(green.right, x),
                     std::max(green.bottom, y)};
        }
    }
    // The knob spans columns 52..75 and rows 37..46; its opaque part lies inside.
    EXPECT_GE(green.left, 52);
    EXPECT_LE(green.right, 75);
    EXPECT_GE(green.top, 37);
    EXPECT_LE(green.bottom, 46);
    // Had no green been found, the four bounds above would still hold with Box's start values;
    // this pixel at the knob's centre proves that the knob was drawn.
    EXPECT_EQ(At(52 + 12, 37 + 5), Green565);
}

TEST_F(PanelDrawing, OnScreenModeLeavesTheBackBufferAndFreesItsObjects) {
    Prepare(480, 640, 1);
    PaintPanel(MainDialog);
    const sim::Surface* back = sim::gdi::BitmapSurface(PanelSurfaces.backBuffer);
    ASSERT_NE(back, nullptr);
    sim::PixelBytes before = back->data;
    // Counted after the first paint, so that only what DrawKnob itself leaves behind can make a
    // difference.
    auto objects = sim::gdi::CountLiveObjects();

    // The offset has to differ from the painted one, or the last draw into the back buffer could
    // leave its pixels as they were.
    SliderTable[2].knobOffset = 300;
    for (int n = 0; n < 20; ++n) DrawKnob(2, KnobOnScreen);
    EXPECT_EQ(back->data, before);
    EXPECT_EQ(sim::gdi::CountLiveObjects().dcs, objects.dcs);
    EXPECT_EQ(sim::gdi::CountLiveObjects().bitmaps, objects.bitmaps);

    DrawKnob(2, 2);  // any mode but on-screen draws into the back buffer
    EXPECT_NE(back->data, before);
}

// After a drag has drawn its knob onto the window, a paint shows the same.
TEST_F(PanelDrawing, APaintAfterADragShowsTheSameKnobs) {
    for (bool landscape : {false, true}) {
        Prepare(landscape ? 640 : 480, landscape ? 480 : 640, 1);
        PaintPanel(MainDialog);
        const SliderTrack& t = SliderTable[3];
        OnPanelTap(t.left + 5, t.top + 5);
        for (int x : {t.left + 100, t.left + 200, t.left}) OnPanelDrag(x, t.top);
        OnPanelDrag(t.left + 150, t.top);
        OnPanelRelease(t.left + 150, t.top);

        sim::Surface dragged = Client();
        PaintPanel(MainDialog);
        // Compared as copies: the dialog draws into memory it shares with the server.
        EXPECT_EQ(sim::Surface(Client()).data, dragged.data)
            << (landscape ? "landscape" : "portrait");
        EXPECT_EQ(FirstMismatch(landscape, WholeClient()), "");
        ReleaseSkin();
        sim::user::ResetForTesting();
    }
}

}  // namespace
