// Message boxes: modal, dispatching the program's messages meanwhile,
// visible in the device's status, and dismissed by the stylus or the tool.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

#include "display/display.h"
#include "tests/user/device_fixture.h"
#include "user/user_internal.h"

namespace usertest {
namespace {

using BoxTest = DeviceTest;

// Opens message boxes and examines them from inside, because MessageBoxW returns only once its box
// has closed. Each test that opens one first sets an idle hook, which the box's loop calls while
// it waits; the hook looks at the device and then causes the box to end. The hook is cleared right
// after the box returns, since several hooks refer to the test's local variables. What the box did
// to other windows is read afterwards from the recorder and the device's status.
nlohmann::json Status() {
    return nlohmann::json::parse(testdevice::Verb({"status"}).text);
}

// The tap verb takes screen coordinates, so r must be a rectangle on the screen, not in a client
// area.
void TapCentre(const RECT& r) {
    testdevice::Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

TEST_F(BoxTest, TheBoxLoopDispatchesTheProgramsMessagesUntilOkIsTapped) {
    HWND dialog = CreatePanel();
    Pump();
    int result = 0;
    // The box opens inside a message handler, so its loop is nested in the Pump below: Pump
    // dispatches the tap, and this handler does not return until OK is tapped.
    recorder_.handlers[WM_LBUTTONDOWN] = [&](HWND w, WPARAM, LPARAM) -> INT_PTR {
        result = MessageBoxW(w, L"No profile saved in slot 2!", L"Error", MB_ICONHAND);
        return TRUE;
    };
    int step = 0;
    nlohmann::json statusInside;
    size_t inactiveInside = 0;
    sim::user::SetIdleHookForTesting([&] {
        // One step for each idle call. Returning in between lets the box's loop deliver what the
        // step caused before the next one runs.
        switch (step++) {
            case 0:
                statusInside = Status();
                inactiveInside = recorder_.Count(WM_ACTIVATE);
                // Also drops the tap that opened the box, so the later count of WM_LBUTTONDOWN
                // covers only taps made while it was open. The activation count is saved first for
                // that reason.
                recorder_.Clear();
                PostMessageW(dialog, WM_USER + 5, 0, 0);
                InvalidateRect(dialog, nullptr, TRUE);
                break;
            case 1:
                // The owner takes no taps while its box is open.
                testdevice::Tap(20, 600);
                break;
            default:
                TapCentre(*sim::user::OpenBoxOkButton());
                break;
        }
    });
    // Removes the activation from the panel's creation, so the count taken in step 0 is the
    // deactivation by the box alone.
    recorder_.Clear();
    testdevice::Tap(100, 300);
    Pump();
    sim::user::SetIdleHookForTesting({});

    EXPECT_EQ(result, IDOK);
    ASSERT_FALSE(statusInside["box"].is_null());
    EXPECT_EQ(statusInside["box"]["caption"], "Error");
    EXPECT_EQ(statusInside["box"]["text"], "No profile saved in slot 2!");
    EXPECT_EQ(statusInside["windows"][0]["foreground"], false);
    EXPECT_EQ(inactiveInside, 1u);
    EXPECT_EQ(recorder_.Count(WM_USER + 5), 1u);
    EXPECT_EQ(recorder_.Count(WM_PAINT), 1u);
    EXPECT_EQ(recorder_.Count(WM_LBUTTONDOWN), 0u);
    auto activations = recorder_.Of(WM_ACTIVATE);
    // The recorder was cleared while the box was open, so the single entry left is the activation
    // when it closed.
    ASSERT_EQ(activations.size(), 1u);
    EXPECT_EQ(LOWORD(activations[0].wParam), WA_ACTIVE);
    EXPECT_TRUE(Status()["box"].is_null());
    EXPECT_EQ(Status()["windows"][0]["foreground"], true);
}

TEST_F(BoxTest, AHiddenOwnerIsNotActivatedWhenItsBoxCloses) {
    HWND dialog = CreatePanel();
    ShowWindow(dialog, SW_MINIMIZE);
    // With its only window hidden the program has no foreground window, and closing the box must
    // not make the owner one again.
    ShowWindow(dialog, SW_HIDE);
    Pump();
    recorder_.Clear();
    sim::user::SetIdleHookForTesting([] { testdevice::Verb({"dismiss"}); });
    EXPECT_EQ(MessageBoxW(dialog, L"Profile 1 Saved!", L"Profile Saved", MB_OK), IDOK);
    sim::user::SetIdleHookForTesting({});
    EXPECT_EQ(recorder_.Count(WM_ACTIVATE), 0u);
    EXPECT_FALSE(IsWindowVisible(dialog));
    EXPECT_EQ(GetForegroundWindow(), nullptr);
}

TEST_F(BoxTest, ABoxWithoutOwnerStillDeactivatesAndGivesBackTheActiveWindow) {
    HWND dialog = CreatePanel();
    Pump();
    recorder_.Clear();
    sim::user::SetIdleHookForTesting([] { testdevice::Escape(); });
    EXPECT_EQ(MessageBoxW(nullptr, L"About", L"About", MB_OK), IDOK);
    sim::user::SetIdleHookForTesting({});
    auto activations = recorder_.Of(WM_ACTIVATE);
    // The hook clears nothing here, so the log holds both changes in order: inactive when the box
    // opens, active when it closes.
    ASSERT_EQ(activations.size(), 2u);
    EXPECT_EQ(LOWORD(activations[0].wParam), WA_INACTIVE);
    EXPECT_EQ(LOWORD(activations[1].wParam), WA_ACTIVE);
    EXPECT_EQ(GetForegroundWindow(), dialog);
    // Escape went to the box, not to the dialog.
    EXPECT_EQ(recorder_.Count(WM_KEYDOWN), 0u);
}

TEST_F(BoxTest, DismissWithoutABoxFails) {
    CreatePanel();
    Pump();
    EXPECT_EQ(testdevice::Verb({"dismiss"}).status, 1);
    EXPECT_TRUE(Status()["box"].is_null());
}

TEST_F(BoxTest, AQuitRequestEndsTheBoxAndStaysForTheProgramsLoop) {
    CreatePanel();
    Pump();
    sim::user::SetIdleHookForTesting([] { PostQuitMessage(3); });
    MessageBoxW(nullptr, L"text", L"caption", MB_OK);
    sim::user::SetIdleHookForTesting({});
    EXPECT_TRUE(Status()["box"].is_null());
    MSG msg{};
    // GetMessageW returns 0 for WM_QUIT alone. Getting it here, with exit code 3 in wParam, shows
    // that the box's loop ended on the request without using it up.
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(BoxTest, LongTextIsWrappedInsideTheScreen) {
    struct Case {
        int width, height;
    };
    std::wstring about =
        L"               Mirelo .10               \n\nMixer and drawing by someone with a "
        L"rather long name indeed\n\nProfiles and tray by another\n\nArtwork by a third";
    for (Case c : {Case{480, 640}, Case{240, 320}, Case{320, 240}}) {
        testdevice::Restart(c.width, c.height);
        std::optional<RECT> ok;
        sim::user::SetIdleHookForTesting([&] {
            // Taken before the box is dismissed, as the button exists only while the box is open.
            ok = sim::user::OpenBoxOkButton();
            sim::user::DismissBox();
        });
        MessageBoxW(nullptr, about.c_str(), L"About", MB_OK);
        sim::user::SetIdleHookForTesting({});
        ASSERT_TRUE(ok.has_value());
        EXPECT_GE(ok->left, 0);
        EXPECT_LE(ok->right, c.width);
        // The button stands below the text, so text wrapped into too many lines would push it
        // towards the bottom edge and fail the next check.
        EXPECT_GT(ok->top, sim::display::BarHeight());
        EXPECT_LE(ok->bottom, c.height);
    }
}

// A line of the box's text stands in the middle of the box: one padded alike
// on both sides (the About box's title) looks centred, whatever the font.
TEST_F(BoxTest, ALinePaddedAlikeOnBothSidesStandsInTheMiddle) {
    std::optional<RECT> ok;
    int left = -1, right = -1;
    sim::user::SetIdleHookForTesting([&] {
        if (!(ok = sim::user::OpenBoxOkButton())) return;
        // A single screenshot serves the whole scan. Screen returns a shared surface that its next
        // call overwrites, so row pointers hold only until then.
        const sim::Surface& screen = testdevice::Screen();
        // Twice the x of the button's centre, measured from the screen's left edge: a centre at
        // 240 gives 480. Rows with more than 240 dark pixels, or with ink spread over more than
        // 360, are then passed over.
        int boxWidth = 2 * ((ok->left + ok->right) / 2);
        for (int y = sim::display::BarHeight(); y < ok->top; ++y) {
            const uint16_t* row = screen.Row565(y);
            int first = -1, last = -1, dark = 0;
            for (int x = 0; x < screen.width; ++x) {
                // Red must be below 8 of 31 and green below 16 of 63; blue is not looked at.
                // 0x39E7, with red 7 and green 15, is just dark enough, and white is not.
                bool ink = ((row[x] >> 11) & 0x1f) < 8 && ((row[x] >> 5) & 0x3f) < 16;
                if (!ink) continue;
                if (first < 0) first = x;
                last = x;
                ++dark;
            }
            // The caption's bar and the box's frame run the box's width.
            if (first < 0 || dark > boxWidth / 2 || last - first > boxWidth * 3 / 4) continue;
            // A left of -1 means no text row yet. The minimum must not see it, or it would stay at
            // -1, while the maximum for right outgrows it by itself.
            left = left < 0 ? first : std::min(left, first);
            right = std::max(right, last);
        }
        sim::user::DismissBox();
    });
    // If the layout dropped the spaces on one side only, the visible ink would move sideways by
    // half their width.
    MessageBoxW(nullptr, L"               Mirelo .10               ", L"About", MB_OK);
    sim::user::SetIdleHookForTesting({});
    ASSERT_TRUE(ok.has_value());
    ASSERT_GE(left, 0) << "no text found in the box";
    // The three pixels allow for halving whole numbers and for glyphs whose ink does not fill
    // their cell evenly.
    EXPECT_NEAR((left + right) / 2, (ok->left + ok->right) / 2, 3);
}

}  // namespace
}  // namespace usertest
