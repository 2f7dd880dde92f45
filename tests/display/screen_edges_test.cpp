// The edges of the screen: the sizes it takes from any source, the navigation
// bar, boxes and menus of the smallest screens, and stylus requests for points
// off the screen.
#include <climits>
#include <nlohmann/json.hpp>

#include "core/device.h"
#include "core/screen_size.h"
#include "display/display.h"
#include "display/draw.h"
#include "display/navbar.h"
#include "tests/display/screen_fixture.h"
#include "user/user_internal.h"

namespace usertest {
namespace {

// Each row goes through both readers, the space-separated form that processes send and the form
// with an x from the environment. Both must accept or refuse it alike, so a limit changed in one
// reader only fails here.
TEST(ScreenSize, EverySourceTakesSidesFrom64To4096Only) {
    struct Case {
        const char* wire;   // as processes send it
        const char* env;    // as MIRELO_DEVICE_SCREEN gives it
        int width, height;  // 0 when refused
    };
    // Leading zeros are plain decimal: 0064 is 64, where reading it as octal would give 52 and
    // refuse the row. Signs, exponents, extra separators, a third number and white space at either
    // end are refused, not skipped.
    const Case cases[] = {
        {"64 64", "64x64", 64, 64},
        {"4096 4096", "4096x4096", 4096, 4096},
        {"480 640", "480x640", 480, 640},
        {"0064 0640", "0064x0640", 64, 640},
        {"63 640", "63x640", 0, 0},
        {"480 4097", "480x4097", 0, 0},
        {"1 640", "1x640", 0, 0},
        {"17 640", "17x640", 0, 0},
        {"0 0", "0x0", 0, 0},
        {"2147483647 2147483647", "2147483647x2147483647", 0, 0},
        {"4294967360 640", "4294967360x640", 0, 0},  // 64 once cut to 32 bits
        {"-480 640", "-480x640", 0, 0},
        {"+480 640", "+480x640", 0, 0},
        {"480 640 1", "480x640x1", 0, 0},
        {"480  640", "480xx640", 0, 0},
        {" 480 640", " 480x640", 0, 0},
        {"480 640\n", "480x640\n", 0, 0},
        {"4e2 640", "4e2x640", 0, 0},
        {"480", "480", 0, 0},
        {"", "", 0, 0},
    };
    // mkdtemp writes the final name over the X's, so this must be a writable array. The directory
    // serves as the device's home in every row, which leaves the screen variable as the one
    // setting that varies.
    char pattern[] = "/tmp/mirelo-screen-size-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string home = pattern;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.wire + "' / '" + c.env + "'");
        bool allowed = c.width != 0;
        // Starting at -1, which no row expects, makes an accepted size that was never written show
        // up as a failure.
        int width = -1;
        int height = -1;
        EXPECT_EQ(sim::device::ParseScreenSize(c.wire, &width, &height), allowed);
        if (allowed) {
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(height, c.height);
        }
        std::string error;
        // Stands in for the process environment: names other than these two read as unset, so
        // variables set on the host can't change the result.
        auto config = sim::device::ParseEnvironment(
            [&](const char* name) -> const char* {
                if (std::string(name) == "MIRELO_DEVICE_HOME") return home.c_str();
                return std::string(name) == "MIRELO_DEVICE_SCREEN" ? c.env : nullptr;
            },
            &error);
        EXPECT_EQ(config.has_value(), allowed) << error;
        // Tests the result itself and not `allowed`, so a wrongly refused row is reported above
        // without reading an empty optional.
        if (config) {
            EXPECT_EQ(config->screenWidth, c.width);
            EXPECT_EQ(config->screenHeight, c.height);
        } else {
            // A match at position 0 means the message starts with the variable's name, so the user
            // can tell which setting was refused.
            EXPECT_EQ(error.rfind("MIRELO_DEVICE_SCREEN: ", 0), 0u) << error;
        }
    }
    std::filesystem::remove_all(home);
}

using ScreenEdgesTest = ScreenOwnerTest;

// The panel is there to receive a size change if one were sent, and the recorder is cleared after
// the pump so that messages from its creation don't count.
TEST_F(ScreenEdgesTest, SizesOutsideTheRangeAreRefusedBeforeAnythingChanges) {
    CreatePanel();
    Pump();
    recorder_.Clear();
    const std::pair<int, int> refused[] = {
        {63, 640}, {17, 640},   {1, 1},         {4097, 64},
        {0, 0},    {-480, 640}, {480, INT_MIN}, {INT_MAX, INT_MAX}};
    for (auto [width, height] : refused) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        EXPECT_FALSE(sim::display::ApplyScreenSize(width, height, true));
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 480);
        EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 640);
        // The surface takes two bytes a pixel, 614400 for 480 by 640. An unchanged length shows
        // that the refusal came before the pixels were reallocated.
        EXPECT_EQ(sim::display::ScreenSurface().data.size(), 480u * 640u * 2u);
    }
    Pump();
    EXPECT_EQ(recorder_.Count(WM_SETTINGCHANGE), 0u);
    // Both limits in one size, after all the refusals: they leave the display able to take a good
    // size.
    EXPECT_TRUE(sim::display::ApplyScreenSize(64, 4096, true));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 64);
}

// On the narrowest screens the tray holds more icons than the bar has room
// for: those that do not fit fall off its left edge, and the ok button
// stays on the screen.
TEST_F(ScreenEdgesTest, TheBarOfTheSmallestScreensDrawsWhatFitsAndKeepsItsOkButton) {
    HWND dialog = CreatePanel();
    NOTIFYICONDATA icon{};
    icon.cbSize = 152;
    icon.hWnd = dialog;
    icon.uFlags = NIF_MESSAGE | NIF_ICON;
    icon.uCallbackMessage = WM_USER + 1;
    // An icon is known by its window and uID together, so each new uID adds another icon instead
    // of clashing with the one before.
    for (UINT id = 1; id <= 6; ++id) {
        icon.uID = id;
        ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &icon));
    }
    // The smallest square, the narrowest at full height and the lowest at full width. The sizes
    // are applied one after another to the same display, so each also tests the change from the
    // one before.
    for (auto [width, height] : {std::pair{64, 64}, std::pair{64, 4096}, std::pair{4096, 64}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        ASSERT_TRUE(sim::display::ApplyScreenSize(width, height, false));
        Pump();
        const sim::Surface& screen = sim::display::ScreenForTesting();
        EXPECT_EQ(screen.data.size(), static_cast<size_t>(width) * height * 2);
        RECT ok = sim::display::OkButtonArea();
        EXPECT_FALSE(sim::display::IsEmpty(ok));
        EXPECT_GE(ok.left, 0);
        EXPECT_LE(ok.right, width);
        // Drops what the resize sent, so the single WM_COMMAND counted below can only come from
        // the ok verb.
        recorder_.Clear();
        EXPECT_EQ(sim::display::RunVerbForTesting({"ok"}).status, 0);
        Pump();
        auto commands = recorder_.Of(WM_COMMAND);
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].wParam, static_cast<WPARAM>(IDOK));
    }
}

// A message box and a popup menu are wider than the narrowest screens: they
// are drawn, shown in part, and still worked.
TEST_F(ScreenEdgesTest, BoxesAndMenusWorkOnTheSmallestScreens) {
    HWND dialog = CreatePanel();
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 11, L"One");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, 12, L"Two, with a longer name");
    for (auto [width, height] : {std::pair{64, 64}, std::pair{64, 4096}, std::pair{4096, 64}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        ASSERT_TRUE(sim::display::ApplyScreenSize(width, height, false));
        Pump();
        int dismissed = -1;
        // MessageBoxW doesn't return until the box is closed, so the dismissal has to come from
        // inside its wait. The hook is therefore set before the call, and it draws the box first,
        // so drawing at this size is tested too.
        sim::display::SetIdleHookForTesting([&] {
            sim::display::ScreenForTesting();
            dismissed = sim::display::RunVerbForTesting({"dismiss"}).status;
        });
        EXPECT_EQ(MessageBoxW(dialog, L"Couldn't open skin.bmp!", L"Error", MB_ICONHAND), IDOK);
        EXPECT_EQ(dismissed, 0);

        recorder_.Clear();
        int picked = -1;
        sim::display::SetIdleHookForTesting([&] {
            // The hook can run when no menu is open; returning early then keeps `picked` from
            // being set by a verb that had nothing to pick.
            if (!sim::user::OpenMenu()) return;
            sim::display::ScreenForTesting();
            picked =
                sim::display::RunVerbForTesting({"menu-pick", "Two, with a longer name"}).status;
        });
        // Anchors the menu's bottom left corner at the last pixel of the screen, (63, 63) on the
        // smallest, so as asked it would run off the right edge. Without TPM_RETURNCMD the choice
        // arrives as a WM_COMMAND, which is why the test pumps before counting.
        TrackPopupMenuEx(menu, TPM_BOTTOMALIGN | TPM_LEFTALIGN, width - 1, height - 1, dialog,
                         nullptr);
        // The hook holds references to this round's locals, so it must be removed before they go
        // out of scope.
        sim::display::SetIdleHookForTesting({});
        EXPECT_EQ(picked, 0);
        Pump();
        auto commands = recorder_.Of(WM_COMMAND);
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].wParam, 12u);
    }
}

TEST_F(ScreenEdgesTest, StylusRequestsOffTheScreenAreRefusedNamingItsSize) {
    CreatePanel();
    Pump();
    recorder_.Clear();
    // On a 480 by 640 screen x runs from 0 to 479 and y from 0 to 639. The rows step just past
    // each edge, as with 480 and 640, and also far beyond.
    const std::vector<std::string> offScreen[] = {
        {"tap", "-1", "469"}, {"down", "480", "100"}, {"move", "0", "640"},
        {"up", "5", "-1"},    {"tap", "100000", "0"}, {"move", "-100000", "-100000"},
    };
    for (const auto& words : offScreen) {
        SCOPED_TRACE(words[0] + " " + words[1] + " " + words[2]);
        sim::control::Reply reply = sim::display::RunVerbForTesting(words);
        EXPECT_EQ(reply.status, 2);
        EXPECT_NE(reply.text.find("480x640"), std::string::npos) << reply.text;
    }
    // A drag that went down on the window and then left the screen.
    EXPECT_EQ(sim::display::RunVerbForTesting({"down", "30", "469"}).status, 0);
    // The refused move must neither reach the window nor end the drag: the up at x 0, the first
    // column, is still accepted.
    EXPECT_EQ(sim::display::RunVerbForTesting({"move", "-1", "469"}).status, 2);
    EXPECT_EQ(sim::display::RunVerbForTesting({"up", "0", "469"}).status, 0);
    Pump();
    auto moves = recorder_.Of(WM_MOUSEMOVE);
    // The message is built only when the check fails, so moves[0] is not read while the list is
    // empty.
    EXPECT_TRUE(moves.empty()) << "a move reached the window at " << LOWORD(moves[0].lParam);

    // The screen's corners are on it.
    recorder_.Clear();
    EXPECT_EQ(sim::display::RunVerbForTesting({"tap", "479", "639"}).status, 0);
    Pump();
    auto downs = recorder_.Of(WM_LBUTTONDOWN);
    ASSERT_EQ(downs.size(), 1u);
    // The message carries client coordinates. The panel's client area starts below the 52 rows of
    // the bar, so screen row 639 arrives as 587.
    EXPECT_EQ(downs[0].lParam, MAKELPARAM(479, 639 - 52));

    // Turned, the screen is 640 wide and 480 high.
    sim::display::RotateForTesting();
    // Both points swap their standing with the turn: x 600 was past the old width of 480 and is
    // now on the screen, while y 600 was inside the old height of 640 and is now off it.
    EXPECT_EQ(sim::display::RunVerbForTesting({"tap", "600", "100"}).status, 0);
    sim::control::Reply turned = sim::display::RunVerbForTesting({"tap", "100", "600"});
    EXPECT_EQ(turned.status, 2);
    EXPECT_NE(turned.text.find("640x480"), std::string::npos) << turned.text;
}

}  // namespace
}  // namespace usertest
