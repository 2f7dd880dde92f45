// Without skin files beside the executable the load fails and says so.
#include "app_test_support.h"
#include "gdi/gdi_internal.h"
#include "skin/skin.h"

namespace {

using apptest::AnswerBoxes;
using apptest::AppTest;

// No fixture skin is written here, so LoadSkin finds no file in either orientation. The handles
// are counted only after ReleaseSkin, which must cope with a load that stopped halfway.
TEST_F(AppTest, AMissingSkinIsReportedAndLeavesNothingToLeak) {
    auto before = sim::gdi::CountLiveObjects();
    for (bool landscape : {false, true}) {
        UseScreen(landscape ? 640 : 480, landscape ? 480 : 640);
        // Neither result of LoadSkin, so the 0 below must come from the call.
        int loaded = -1;
        auto boxes = AnswerBoxes([&loaded] { loaded = LoadSkin(); });
        EXPECT_EQ(loaded, 0);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, L"Error");
        // The text is the same for both orientations.
        EXPECT_EQ(boxes[0].text, L"Couldn't open skin.bmp!");
        EXPECT_EQ(PanelSurfaces.skinBitmap, nullptr);
        EXPECT_EQ(PanelSurfaces.maskBitmap, nullptr);

        ReleaseSkin();
        EXPECT_EQ(sim::gdi::CountLiveObjects().dcs, before.dcs);
        EXPECT_EQ(sim::gdi::CountLiveObjects().bitmaps, before.bitmaps);
        EXPECT_EQ(PanelSurfaces.skinDC, nullptr);
        EXPECT_EQ(PanelSurfaces.backBuffer, nullptr);
    }
}

}  // namespace
