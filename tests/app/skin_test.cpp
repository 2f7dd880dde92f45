// Loading the skin beside the executable into the panel's drawing surfaces.
#include "skin/skin.h"
#include "app_test_support.h"
#include "gdi/gdi_internal.h"

namespace {

using apptest::AnswerBoxes;
using apptest::AppTest;
using apptest::SkinPixel;

// The tests load the fixture skin and read the resulting bitmaps back through their handles, which
// stay valid only until ReleaseSkin.
class Skin : public AppTest {
  protected:
    static void SetUpTestSuite() { apptest::WriteSkinFixtures(); }

    static const sim::Surface& SurfaceOf(HBITMAP bitmap) {
        const sim::Surface* surface = sim::gdi::BitmapSurface(bitmap);
        EXPECT_NE(surface, nullptr);
        // A function that returns a value cannot use ASSERT, so a missing bitmap is reported and
        // an empty surface handed back; it is static so that the reference outlives the call.
        static const sim::Surface none;
        return surface ? *surface : none;
    }
    static uint32_t SkinAt(int x, int y) {
        // The top byte is masked off, leaving the colour alone to be compared.
        return SurfaceOf(PanelSurfaces.skinBitmap).Row888(y)[x] & 0xFFFFFF;
    }
    static int MaskAt(int x, int y) { return SurfaceOf(PanelSurfaces.maskBitmap).RowBytes(y)[x]; }
};

// The back buffer has the full size even at scale 2: a 240 x 320 screen still gets 480 x 590. A
// square screen counts as portrait.
TEST_F(Skin, OrientationChoosesTheFileAndTheBackBuffer) {
    struct Case {
        int width, height, scale;
        bool landscape;
    } cases[] = {
        {480, 640, 1, false}, {640, 480, 1, true},  {240, 320, 2, false},
        {320, 240, 2, true},  {640, 640, 1, false},
    };
    for (const Case& c : cases) {
        UseScreen(c.width, c.height, c.scale);
        ASSERT_EQ(LoadSkin(), 1) << c.width << "x" << c.height;
        const sim::Surface& back = SurfaceOf(PanelSurfaces.backBuffer);
        EXPECT_EQ(back.width, c.landscape ? 640 : 480) << c.width << "x" << c.height;
        EXPECT_EQ(back.height, c.landscape ? 430 : 590) << c.width << "x" << c.height;
        // Row 20 is the first below the knob picture, so this pixel tells which of the two files
        // was loaded.
        EXPECT_EQ(SkinAt(0, 20), SkinPixel(c.landscape, 0, 20)) << c.width << "x" << c.height;
        ReleaseSkin();
    }
}

// Magenta, and only exact magenta, is transparent: it ends black in the skin
// and 1 in the mask; everything else keeps its colour and is 0 in the mask.
TEST_F(Skin, TheKnobMaskMarksExactlyTheMagentaPixels) {
    ASSERT_EQ(LoadSkin(), 1);
    struct Case {
        int x, y;
        uint32_t skin;
        int mask;
    } cases[] = {
        {0, 0, 0x000000, 1},   {47, 19, 0x000000, 1}, {4, 2, apptest::KnobGreen, 0},
        {10, 10, 0xFE00FF, 0}, {11, 10, 0x000000, 0}, {43, 17, apptest::KnobGreen, 0},
        {48, 0, 0x808080, -1},  // beside the knob picture: no mask there
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SkinAt(c.x, c.y), c.skin) << c.x << "," << c.y;
        if (c.mask >= 0) {
            EXPECT_EQ(MaskAt(c.x, c.y), c.mask) << c.x << "," << c.y;
        }
    }
    const sim::Surface& mask = SurfaceOf(PanelSurfaces.maskBitmap);
    EXPECT_EQ(mask.width, 48);
    EXPECT_EQ(mask.height, 20);
    EXPECT_EQ(mask.format, sim::PixelFormat::Mono1);
}

TEST_F(Skin, RebuildsLeaveNoObjectBehind) {
    auto before = sim::gdi::CountLiveObjects();
    for (int round = 0; round < 5; ++round) {
        // Alternates the orientation, so each round builds surfaces of another size.
        UseScreen(round % 2 ? 640 : 480, round % 2 ? 480 : 640);
        ASSERT_EQ(LoadSkin(), 1);
        ReleaseSkin();
        auto after = sim::gdi::CountLiveObjects();
        EXPECT_EQ(after.dcs, before.dcs);
        EXPECT_EQ(after.bitmaps, before.bitmaps);
    }
    // A second release in a row must do nothing.
    ReleaseSkin();  // nothing left to free
    EXPECT_EQ(sim::gdi::CountLiveObjects().bitmaps, before.bitmaps);
}

TEST_F(Skin, ALoadShowsNoBox) {
    EXPECT_TRUE(AnswerBoxes([] { EXPECT_EQ(LoadSkin(), 1); }).empty());
}

}  // namespace
