// The dialog's rebuild after a change of orientation.
#include "app/app.h"
#include "app_test_support.h"
#include "codec/codec.h"
#include "gdi/gdi_internal.h"
#include "panel/sliders.h"
#include "skin/skin.h"
#include "user/window.h"

namespace {

using apptest::AnswerBoxes;
using apptest::AppTest;

// SetUp brings the program to its running state in portrait: skin, codec values, knobs placed from
// those values, then the dialog. Each test then changes the screen and sends the dialog
// WM_SETTINGCHANGE with SETTINGCHANGE_RESET, which has to rebuild all of it.
class Rotation : public AppTest {
  protected:
    static void SetUpTestSuite() { apptest::WriteSkinFixtures(); }
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_EQ(LoadSkin(), 1);
        ReadCodecSettings();
        LayoutSliders();
        ASSERT_NE(apptest::CreateMainDialogForTest(), nullptr);
    }
};

TEST_F(Rotation, RebuildsTheSurfacesTheLayoutAndTheValues) {
    auto objects = sim::gdi::CountLiveObjects();
    // Written behind the program's back: the new Bass shows up only if the rebuild reads the
    // device again before it places the knobs.
    sim::wave::WriteRecord({0, 0, 0, 10, 0, 0, 0, 0, 0});  // Bass changed on the device
    UseScreen(640, 480);
    // Cleared so that the flag checked below can only come from the rebuild.
    sim::user::Find(MainDialog)->invalid = false;

    auto boxes = AnswerBoxes(
        [] { EXPECT_EQ(MainDialogProc(MainDialog, WM_SETTINGCHANGE, SETTINGCHANGE_RESET, 0), 0); });
    EXPECT_TRUE(boxes.empty());

    EXPECT_EQ(CodecSettings[BassByte], 10);
    EXPECT_EQ(SliderTable[4].left, 331);
    EXPECT_EQ(SliderTable[4].top, 365);
    EXPECT_EQ(SliderTable[4].knobOffset, 237);  // 237.5 / 10 x 10
    const sim::Surface* back = sim::gdi::BitmapSurface(PanelSurfaces.backBuffer);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->width, 640);
    EXPECT_EQ(back->height, 430);
    EXPECT_EQ(DisplayScale, 1);
    EXPECT_TRUE(sim::user::Find(MainDialog)->invalid);
    // The counts match only if the old surfaces are freed when the new ones are made.
    EXPECT_EQ(sim::gdi::CountLiveObjects().dcs, objects.dcs);
    EXPECT_EQ(sim::gdi::CountLiveObjects().bitmaps, objects.bitmaps);
}

TEST_F(Rotation, ManyRotationsLeakNothingAndKeepTheScale) {
    DisplayScale = 2;
    auto objects = sim::gdi::CountLiveObjects();
    for (int n = 0; n < 6; ++n) {
        // Even rounds are landscape, odd ones portrait, so the sixth ends in portrait and the
        // track is 432 / 2 = 216 long.
        UseScreen(n % 2 ? 480 : 640, n % 2 ? 640 : 480, 2);
        MainDialogProc(MainDialog, WM_SETTINGCHANGE, SETTINGCHANGE_RESET, 0);
    }
    EXPECT_EQ(DisplayScale, 2);
    EXPECT_EQ(SliderTable[0].length, 216);
    EXPECT_EQ(sim::gdi::CountLiveObjects().dcs, objects.dcs);
    EXPECT_EQ(sim::gdi::CountLiveObjects().bitmaps, objects.bitmaps);
}

}  // namespace
