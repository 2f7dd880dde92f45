// The skin's button strip: where it starts, which button each column is, and
// what a tap on it does.
#include "app_test_support.h"
#include "panel/sliders.h"
#include "panel/stylus.h"
#include "profiles/profiles.h"

namespace {

using apptest::AnswerBoxes;
using apptest::AppTest;

// The fixture lays the sliders out once for the screen that AppTest::SetUp leaves. A test that
// then calls UseScreen and taps the panel has to call LayoutSliders again, as
// TapsReachTheirButtons does.
class ButtonStrip : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        LayoutSliders();
    }
};

// Both sides of each VGA border are tried, such as 60 for Save and 61 for Profile 1. Save is also
// the answer for columns right of the last button: About still takes 480, one past the last
// portrait column, and 481 falls back to Save. The half-scale limits are the VGA ones halved and
// rounded down. Minimise ends at 418 / 2 = 209 and About begins at 419 / 2 = 209, and the shared
// column goes to the right-hand button.
TEST_F(ButtonStrip, ColumnsOfTheButtons) {
    struct Case {
        int width, height, scale;
        int x;
        StripButton button;
    } cases[] = {
        // Portrait VGA: the ranges meet without gaps; Save is the left end.
        {480, 640, 1, 0, SaveButton},
        {480, 640, 1, 60, SaveButton},
        {480, 640, 1, 61, Profile1Button},
        {480, 640, 1, 133, Profile1Button},
        {480, 640, 1, 134, Profile2Button},
        {480, 640, 1, 208, Profile2Button},
        {480, 640, 1, 209, Profile3Button},
        {480, 640, 1, 279, Profile3Button},
        {480, 640, 1, 280, Profile4Button},
        {480, 640, 1, 354, Profile4Button},
        {480, 640, 1, 355, MinimiseButton},
        {480, 640, 1, 418, MinimiseButton},
        {480, 640, 1, 419, AboutButton},
        {480, 640, 1, 480, AboutButton},
        {480, 640, 1, 481, SaveButton},
        // Landscape VGA.
        {640, 480, 1, 97, SaveButton},
        {640, 480, 1, 98, Profile1Button},
        {640, 480, 1, 188, Profile1Button},
        {640, 480, 1, 189, Profile2Button},
        {640, 480, 1, 278, Profile2Button},
        {640, 480, 1, 279, Profile3Button},
        {640, 480, 1, 368, Profile3Button},
        {640, 480, 1, 369, Profile4Button},
        {640, 480, 1, 458, Profile4Button},
        {640, 480, 1, 459, MinimiseButton},
        {640, 480, 1, 548, MinimiseButton},
        {640, 480, 1, 549, AboutButton},
        {640, 480, 1, 640, AboutButton},
        {640, 480, 1, 641, SaveButton},
        {640, 480, 1, 700, SaveButton},
        // Half scale: neighbours share an end pixel; the one tested first wins.
        {240, 320, 2, 209, AboutButton},
        {240, 320, 2, 177, MinimiseButton},
        {240, 320, 2, 104, Profile3Button},
        {240, 320, 2, 30, Profile1Button},
        {240, 320, 2, 29, SaveButton},
        {320, 240, 2, 274, AboutButton},
        {320, 240, 2, 229, MinimiseButton},
        {320, 240, 2, 184, Profile4Button},
        {320, 240, 2, 139, Profile3Button},
        {320, 240, 2, 94, Profile2Button},
        {320, 240, 2, 48, SaveButton},
    };
    for (const Case& c : cases) {
        // StripButtonAt is given only a column, so the size, orientation and scale have to be set
        // before each question.
        UseScreen(c.width, c.height, c.scale);
        EXPECT_EQ(StripButtonAt(c.x), c.button) << c.width << "x" << c.height << " x " << c.x;
    }
}

// The strip begins at row 560 in portrait and 400 in landscape, halved at scale 2 to 280 and 200.
// A square screen uses the portrait row. There is no lower limit: row 600 counts as the strip on a
// landscape screen of 480 rows.
TEST_F(ButtonStrip, RowsOfTheStrip) {
    struct Case {
        int width, height, scale;
        int y;
        bool inStrip;
    } cases[] = {
        {480, 640, 1, 559, false}, {480, 640, 1, 560, true},  {480, 640, 1, 400, false},
        {640, 480, 1, 399, false}, {640, 480, 1, 400, true},  {640, 480, 1, 600, true},
        {240, 320, 2, 279, false}, {240, 320, 2, 280, true},  {320, 240, 2, 199, false},
        {320, 240, 2, 200, true},  {640, 640, 1, 559, false}, {640, 640, 1, 560, true},
    };
    for (const Case& c : cases) {
        UseScreen(c.width, c.height, c.scale);
        EXPECT_EQ(IsInButtonStrip(c.y), c.inStrip) << c.width << "x" << c.height << " y " << c.y;
    }
}

// No profile has been stored and save mode is off, so a profile button answers with the error for
// its own slot, which shows which button the tap reached. Rows 559 and 399 lie just above the
// strip and must open no box.
TEST_F(ButtonStrip, TapsReachTheirButtons) {
    const std::wstring aboutText =
        L"               Mirelo .10               \n\n"
        L"Mixer and drawing code: the Mirelo team\n\n"
        L"Profile and tray code: the Mirelo team\n\n"
        L"Artwork: the Mirelo artists";
    struct Case {
        int width, height;
        int x, y;
        const wchar_t* caption;  // null: no box
        std::wstring text;
    } cases[] = {
        {480, 640, 450, 600, L"About", aboutText},
        {480, 640, 100, 600, L"Error", L"No profile saved in slot 1!"},
        {480, 640, 170, 600, L"Error", L"No profile saved in slot 2!"},
        {480, 640, 240, 600, L"Error", L"No profile saved in slot 3!"},
        {480, 640, 300, 600, L"Error", L"No profile saved in slot 4!"},
        {480, 640, 30, 559, nullptr, L""},
        {640, 480, 600, 400, L"About", aboutText},
        {640, 480, 200, 399, nullptr, L""},
        {640, 480, 140, 470, L"Error", L"No profile saved in slot 1!"},
        {640, 480, 200, 470, L"Error", L"No profile saved in slot 2!"},
        {640, 480, 320, 470, L"Error", L"No profile saved in slot 3!"},
        {640, 480, 400, 470, L"Error", L"No profile saved in slot 4!"},
    };
    for (const Case& c : cases) {
        UseScreen(c.width, c.height, 1);
        // The layout depends on the screen, so it is redone after every UseScreen and before the
        // tap.
        LayoutSliders();
        auto boxes = AnswerBoxes([&] { OnPanelTap(c.x, c.y); });
        // Above the strip only the absence of a box is checked. The check of ActiveSlider further
        // down is for taps inside the strip, which must not take hold of a slider.
        if (c.caption == nullptr) {
            EXPECT_TRUE(boxes.empty()) << c.x << "," << c.y;
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u) << c.x << "," << c.y;
        EXPECT_EQ(boxes[0].caption, c.caption);
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(ActiveSlider, -1);
    }
}

TEST_F(ButtonStrip, TheAboutTitleLineIsFortyCharacters) {
    std::vector<sim::user::BoxInfo> boxes = AnswerBoxes([] { ShowAboutBox(); });
    ASSERT_EQ(boxes.size(), 1u);
    // The title runs up to the first newline: 15 spaces, 10 characters of name and version, and 15
    // spaces make the 40 expected.
    std::wstring title = boxes[0].text.substr(0, boxes[0].text.find(L'\n'));
    EXPECT_EQ(title.size(), 40u);
    EXPECT_EQ(title.find(L"Mirelo .10"), 15u);
    EXPECT_EQ(boxes[0].text.find(L'\r'), std::wstring::npos);
}

// The save mode changes only by the Save button and a save; sliders, About
// and the other buttons leave it as it is.
TEST_F(ButtonStrip, SaveModeSurvivesEverythingButSaveAndProfileButtons) {
    // The coordinates belong to a portrait VGA panel. Column 450 is About there but Profile 4 in
    // landscape, so this test relies on the screen that the fixture starts with.
    auto first = AnswerBoxes([] { OnPanelTap(30, 600); });
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].caption, L"Save Profile");
    EXPECT_EQ(first[0].text,
              L"After tapping ok, tap the profile you want to save or tap save again to cancel.");
    EXPECT_EQ(SaveMode, 1);

    // One whole drag on a slider and then the About button, run together because neither may end
    // save mode. Only About opens a box here, and its content is not checked.
    AnswerBoxes([] {
        OnPanelTap(100, 75);
        OnPanelDrag(300, 75);
        OnPanelRelease(300, 75);
        OnPanelTap(450, 600);
    });
    EXPECT_EQ(SaveMode, 1);

    // The bottom left corner of the strip is still Save. This second tap finds save mode on, so it
    // cancels instead of asking again.
    auto second = AnswerBoxes([] { OnPanelTap(0, 639); });
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].text, L"Save Cancelled.");
    EXPECT_EQ(SaveMode, 0);
}

}  // namespace
