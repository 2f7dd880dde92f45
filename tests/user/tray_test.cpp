// The notification area: icons per window and id, and one callback message
// for each tap.
#include <nlohmann/json.hpp>

#include "display/display.h"
#include "display/navbar.h"
#include "tests/user/device_fixture.h"

namespace usertest {
namespace {

// Registers icons through Shell_NotifyIcon and checks the outcome from two sides: the tray list in
// the simulated device's "status" answer, and the messages the fixture's recorder has noted. The
// tests start from one prepared record in data_, which SetUp ties to a fresh panel with id 1. Pump
// has to run between a tap and a look at the recorder.
constexpr UINT kCallback = WM_USER + 1;

class TrayTest : public DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        dialog_ = CreatePanel();
        Pump();
        // Drops what creating the panel recorded, so the counts below hold the test's own
        // messages.
        recorder_.Clear();
        data_.cbSize = 152;
        data_.hWnd = dialog_;
        data_.uID = 1;
        data_.uFlags = NIF_MESSAGE | NIF_ICON;
        data_.uCallbackMessage = kCallback;
    }

    nlohmann::json Tray() {
        return nlohmann::json::parse(testdevice::Verb({"status"}).text)["tray"];
    }

    HWND dialog_ = nullptr;
    NOTIFYICONDATA data_{};
};

TEST_F(TrayTest, AddModifyAndDelete) {
    EXPECT_FALSE(Shell_NotifyIcon(NIM_DELETE, &data_)) << "absent icon";
    EXPECT_FALSE(Shell_NotifyIcon(NIM_MODIFY, &data_)) << "absent icon";
    EXPECT_TRUE(Shell_NotifyIcon(NIM_ADD, &data_));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &data_)) << "the same window and id twice";
    NOTIFYICONDATA second = data_;
    // The same window with another id is a second icon, not a duplicate.
    second.uID = 2;
    EXPECT_TRUE(Shell_NotifyIcon(NIM_ADD, &second));
    auto tray = Tray();
    ASSERT_EQ(tray.size(), 2u);
    EXPECT_EQ(tray[0]["id"], 1);
    EXPECT_EQ(tray[0]["pid"], getpid());
    EXPECT_EQ(tray[1]["id"], 2);
    EXPECT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &second));
    EXPECT_TRUE(Shell_NotifyIcon(NIM_DELETE, &data_));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_DELETE, &data_));
    // With id 1 gone, the other icon moves up to index 0.
    ASSERT_EQ(Tray().size(), 1u);
    EXPECT_EQ(Tray()[0]["id"], 2);
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, nullptr));
    NOTIFYICONDATA orphan = data_;
    orphan.hWnd = reinterpret_cast<HWND>(0x7770);
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &orphan));
}

TEST_F(TrayTest, EachTapPostsExactlyOneCallback) {
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &data_));
    ShowWindow(dialog_, SW_HIDE);
    // Find the icon on the bar and tap it with the stylus.
    int iconX = -1;
    // Walks right along y = 20 to the first tray column; the tap then lands 2 pixels inside the
    // icon.
    for (int x = 0; x < sim::display::ScreenWidth() && iconX < 0; ++x) {
        size_t index = 99;
        if (sim::display::HitBar(x, 20, &index) == sim::display::BarTarget::Tray) iconX = x;
    }
    ASSERT_GE(iconX, 0);
    testdevice::Tap(iconX + 2, 20);
    Pump();
    auto callbacks = recorder_.Of(kCallback);
    ASSERT_EQ(callbacks.size(), 1u);
    EXPECT_EQ(callbacks[0].wParam, 1u);
    EXPECT_EQ(callbacks[0].lParam, WM_LBUTTONUP);

    EXPECT_EQ(testdevice::Verb({"tray-tap"}).status, 0);
    EXPECT_EQ(testdevice::Verb({"tray-tap", "1"}).status, 0);
    Pump();
    // One stylus tap and two by verb: 1 + 2 = 3.
    EXPECT_EQ(recorder_.Count(kCallback), 3u);
}

TEST_F(TrayTest, TrayTapFailsWithoutSuchAnIcon) {
    EXPECT_EQ(testdevice::Verb({"tray-tap"}).status, 1);
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &data_));
    EXPECT_EQ(testdevice::Verb({"tray-tap", "5"}).status, 1);
    // Status 2 marks a malformed id, status 1 a well-formed one without an icon.
    EXPECT_EQ(testdevice::Verb({"tray-tap", "one"}).status, 2);
    Pump();
    EXPECT_EQ(recorder_.Count(kCallback), 0u);
}

}  // namespace
}  // namespace usertest
