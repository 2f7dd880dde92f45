// The tray icon, its menu and the hidden state of the panel.
#include "tray/tray.h"
#include "app/app.h"
#include "app_test_support.h"
#include "codec/codec.h"
#include "panel/sliders.h"
#include "profiles/profiles.h"
#include "tests/user/real_device.h"
#include "user/user.h"

namespace {

using apptest::AppTest;
using apptest::TrayIconShown;

// Every test starts with a dialog that is created and visible, and with the message queue pumped
// once. A failed assertion in SetUp keeps the test body from running, so the bodies can use
// MainDialog without checking it.
class Tray : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        LayoutSliders();
        ASSERT_NE(apptest::CreateMainDialogForTest(), nullptr);
        testdevice::Pump();
    }
};

// Only orientation and scale decide the anchor. The 800x600 screen gets 640,480, and the square
// 640x640 one counts as portrait and gets 480,640.
TEST_F(Tray, TheMenuAnchorIsTheCornerOfAVgaOrHalfVgaScreen) {
    struct Case {
        int width, height, scale;
        LONG x, y;
    } cases[] = {
        {480, 640, 1, 480, 640}, {640, 480, 1, 640, 480},
        {240, 320, 2, 240, 320}, {320, 240, 2, 320, 240},
        {640, 640, 1, 480, 640}, {800, 600, 1, 640, 480},  // the constants, not the measured screen
    };
    for (const Case& c : cases) {
        UseScreen(c.width, c.height, c.scale);
        POINT anchor = TrayMenuAnchor();
        EXPECT_EQ(anchor.x, c.x) << c.width << "x" << c.height;
        EXPECT_EQ(anchor.y, c.y) << c.width << "x" << c.height;
    }
}

// The window handle and the ID together identify the icon to the shell, so later calls must use
// the same pair. The callback message 0x401 is WM_USER + 1. NIF_TIP is not among the flags, and
// the tip text is all zeros to match.
TEST_F(Tray, TheInitialisationFillsTheRecordAndShowsNoIcon) {
    EXPECT_EQ(TrayIconData.cbSize, sizeof(NOTIFYICONDATA));  // 152 on the handheld
    EXPECT_EQ(TrayIconData.hWnd, MainDialog);
    EXPECT_EQ(TrayIconData.uID, 1u);
    EXPECT_EQ(TrayIconData.uFlags, (UINT)(NIF_MESSAGE | NIF_ICON));
    EXPECT_EQ(TrayIconData.uCallbackMessage, 0x401u);
    for (WCHAR c : TrayIconData.szTip) EXPECT_EQ(c, 0);
    EXPECT_NE(TrayMenu, nullptr);
    EXPECT_FALSE(TrayIconShown());
    EXPECT_TRUE(IsWindowVisible(MainDialog));
}

TEST_F(Tray, HidingAndShowingAgain) {
    HideToTray();
    EXPECT_FALSE(IsWindowVisible(MainDialog));
    EXPECT_TRUE(TrayIconShown());
    // The state must differ before the restore, or the equality checked after it would prove
    // nothing about RestoreFromTray.
    ASSERT_NE(sim::user::FullScreenState(MainDialog), static_cast<DWORD>(SHFS_SHOWTASKBAR));

    RestoreFromTray();
    EXPECT_TRUE(IsWindowVisible(MainDialog));
    EXPECT_FALSE(TrayIconShown());
    EXPECT_EQ(sim::user::FullScreenState(MainDialog), static_cast<DWORD>(SHFS_SHOWTASKBAR))
        << "the shell is asked to show the taskbar again";
    RestoreFromTray();  // no icon to delete: nothing is reported
    EXPECT_TRUE(IsWindowVisible(MainDialog));
}

// Every notification of the icon opens the same menu.
TEST_F(Tray, TheIconsMessageOpensTheMenu) {
    HideToTray();
    const std::vector<sim::user::MenuItemInfo> expected = {
        {1401, L"Profile 1"}, {1402, L"Profile 2"}, {1403, L"Profile 3"},
        {1404, L"Profile 4"}, {1405, L"Show"},      {1406, L"Exit"}};
    // The message goes straight to the dialog procedure with the icon's ID, 1, as its wParam.
    // Button up, button down and a notification of 0 must all open the same six items, and the
    // procedure returns 0 each time.
    for (LPARAM notification : {LPARAM(WM_LBUTTONUP), LPARAM(WM_LBUTTONDOWN), LPARAM(0)}) {
        auto items = apptest::AnswerMenu(
            [&] { EXPECT_EQ(MainDialogProc(MainDialog, TrayCallbackMessage, 1, notification), 0); },
            L"");
        // The assertions on presence and size come first because the loop dereferences the
        // optional and indexes by the expected count.
        ASSERT_TRUE(items.has_value()) << notification;
        ASSERT_EQ(items->size(), expected.size());
        for (size_t n = 0; n < expected.size(); ++n) {
            EXPECT_EQ((*items)[n].id, expected[n].id);
            EXPECT_EQ((*items)[n].text, expected[n].text);
        }
    }
}

// A profile chosen from the menu is loaded, never saved, and the panel stays
// hidden behind its icon.
TEST_F(Tray, AProfileFromTheMenuLoadsEvenInSaveMode) {
    // Slot 2 holds nothing but a bass value, so after the choice a bass of 9 proves a load, and a
    // missing HpVol proves that nothing was saved over the slot. On the panel the same profile
    // with SaveMode at 1 would be saved.
    apptest::WriteSlotValue(2, L"Bass", REG_DWORD, {9});
    HideToTray();
    SaveMode = 1;
    apptest::AnswerMenu([] { ShowTrayMenu(MainDialog); }, L"Profile 2");
    testdevice::Pump();
    EXPECT_EQ(CodecSettings[BassByte], 9);
    EXPECT_EQ(apptest::ReadSlotValue(2, L"HpVol").present, false);
    EXPECT_EQ(SaveMode, 1);
    EXPECT_FALSE(IsWindowVisible(MainDialog));
    EXPECT_TRUE(TrayIconShown());
}

TEST_F(Tray, ShowFromTheMenuBringsThePanelBack) {
    HideToTray();
    apptest::AnswerMenu([] { ShowTrayMenu(MainDialog); }, L"Show");
    // The pump comes before the checks so that messages still queued after the menu closes are
    // handled first.
    testdevice::Pump();
    EXPECT_TRUE(IsWindowVisible(MainDialog));
    // Being visible is not enough: the panel must also come to the front, or it could reappear
    // behind another window.
    EXPECT_EQ(GetForegroundWindow(), MainDialog);
    EXPECT_FALSE(TrayIconShown());
}

}  // namespace
