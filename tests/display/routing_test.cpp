// Where the device's server sends input: one table of screens and events.
#include <gtest/gtest.h>

#include <vector>

#include "protocol/routing.h"

namespace {

using sim::protocol::Kind;
using sim::protocol::Route;
using sim::protocol::RoutedEvent;
using sim::protocol::RoutedWindow;
using sim::protocol::RouteEvent;
using sim::protocol::ScreenRecord;
using sim::protocol::Window;

// The bar takes rows 0 to 51 at the top of the screen, and the panel starts at row 52. The case
// that taps at kBar - 1 pins row 51 as the last one that is still the bar's.
constexpr int kBar = 52;
// The numbers differ so that a wrong route shows whose program got it, and none is 0, which the
// tables use for "no program". kMirelo is the lowest: a search by process number instead of
// stacking order would pick it where the menu table expects kProbe or kThird.
constexpr pid_t kMirelo = 100, kProbe = 200, kThird = 300;

Window Shown(Kind kind, int x, int y, int width, int height, uintptr_t handle) {
    Window w;
    w.handle = reinterpret_cast<HWND>(handle);
    w.kind = kind;
    w.shown = true;
    w.client = {x, y, width, height};
    return w;
}

// The tables hold pointers to these windows, so they live at namespace scope and outlast every
// case. kSmall covers x 100 to 299 and y 200 to 299, wholly inside kPanel. So (150, 250) lies in
// both and the stacking order decides, while (20, 400) lies in the panel alone.
const Window kPanel = Shown(Kind::Dialog, 0, kBar, 480, 588, 0x10);
const Window kSmall = Shown(Kind::Dialog, 100, 200, 200, 100, 0x20);
const Window kHidden = [] {
    Window w = Shown(Kind::Dialog, 0, kBar, 480, 588, 0x30);
    w.shown = false;
    return w;
}();
// Covers x 300 to 419 and y 400 to 479, over the panel, so a tap at (310, 410) would hit the menu
// if menus were matched by position.
const Window kMenu = Shown(Kind::Menu, 300, 400, 120, 80, 0x40);

// The window stays null where the route names only a program: for the capture, for a menu's owner
// and for the bar's ok. Only a hit on a window under the stylus fills it in.
Route To(pid_t pid, HWND window = nullptr) {
    return Route{Route::To::Program, pid, window};
}
// A default Route has to mean that the event is dropped; the cases that expect nothing rely on
// that default.
const Route kNobody{};
const Route kBarRoute{Route::To::Bar, 0};

// In the three process fields 0 means there is none. The menu's owner is given directly, not
// worked out from the windows, so these cases don't depend on TopmostMenuOwner.
struct Case {
    const char* what;
    std::vector<RoutedWindow> windows;  // topmost first
    pid_t menuOwner, foreground, capture;
    RoutedEvent event;
    int x, y;
    Route expected;
};

TEST(Routing, SendsEachEventToTheRightProgram) {
    // Without a capture the three stylus events part ways: a down on the bar is the bar's, a move
    // there is dropped, and an up is dropped even over a window. With a capture the position no
    // longer counts: the move at (150, 250) lies on kProbe's kSmall and still goes to kMirelo,
    // with no window named.
    const Case cases[] = {
        {"the topmost shown window under the stylus wins",
         {{kProbe, &kSmall}, {kMirelo, &kPanel}},
         0,
         kProbe,
         0,
         RoutedEvent::Down,
         150,
         250,
         To(kProbe, kSmall.handle)},
        {"beside the topmost, the one below",
         {{kProbe, &kSmall}, {kMirelo, &kPanel}},
         0,
         kProbe,
         0,
         RoutedEvent::Down,
         20,
         400,
         To(kMirelo, kPanel.handle)},
        {"a hidden window is skipped",
         {{kProbe, &kHidden}, {kMirelo, &kPanel}},
         0,
         kProbe,
         0,
         RoutedEvent::Down,
         240,
         300,
         To(kMirelo, kPanel.handle)},
        {"a menu is not hit by where it lies",
         {{kThird, &kMenu}, {kMirelo, &kPanel}},
         0,
         kMirelo,
         0,
         RoutedEvent::Down,
         310,
         410,
         To(kMirelo, kPanel.handle)},
        {"a menu's program takes a tap outside its menu",
         {{kMirelo, &kMenu}, {kProbe, &kPanel}},
         kMirelo,
         kProbe,
         0,
         RoutedEvent::Down,
         20,
         100,
         To(kMirelo)},
        {"a menu's program takes a tap on the bar",
         {{kMirelo, &kMenu}, {kProbe, &kPanel}},
         kMirelo,
         kProbe,
         0,
         RoutedEvent::Down,
         20,
         10,
         To(kMirelo)},
        {"the bar is the server's",
         {{kMirelo, &kPanel}},
         0,
         kMirelo,
         0,
         RoutedEvent::Down,
         240,
         kBar - 1,
         kBarRoute},
        {"nothing under the stylus",
         {{kProbe, &kSmall}},
         0,
         kProbe,
         0,
         RoutedEvent::Down,
         20,
         400,
         kNobody},
        {"a move goes to the capture across programs",
         {{kProbe, &kSmall}, {kMirelo, &kPanel}},
         0,
         kProbe,
         kMirelo,
         RoutedEvent::Move,
         150,
         250,
         To(kMirelo)},
        {"an up goes to the capture, off every window",
         {{kProbe, &kSmall}},
         0,
         kProbe,
         kMirelo,
         RoutedEvent::Up,
         20,
         400,
         To(kMirelo)},
        {"an up without capture goes nowhere",
         {{kMirelo, &kPanel}},
         0,
         kMirelo,
         0,
         RoutedEvent::Up,
         240,
         300,
         kNobody},
        {"a move without capture goes to the window under it",
         {{kMirelo, &kPanel}},
         0,
         kMirelo,
         0,
         RoutedEvent::Move,
         240,
         300,
         To(kMirelo, kPanel.handle)},
        {"a move over the bar without capture goes nowhere",
         {{kMirelo, &kPanel}},
         0,
         kMirelo,
         0,
         RoutedEvent::Move,
         240,
         10,
         kNobody},
        {"the bar's ok goes to the foreground, not the topmost",
         {{kProbe, &kPanel}, {kMirelo, &kPanel}},
         0,
         kMirelo,
         0,
         RoutedEvent::Ok,
         0,
         0,
         To(kMirelo)},
        {"no foreground, no ok", {{kProbe, &kPanel}}, 0, 0, 0, RoutedEvent::Ok, 0, 0, kNobody},
    };
    for (const Case& c : cases) {
        ScreenRecord screen{c.windows, kBar, c.menuOwner, c.foreground, c.capture};
        Route got = RouteEvent(screen, c.event, c.x, c.y);
        EXPECT_EQ(got, c.expected) << c.what << ": got " << static_cast<int>(got.to) << " "
                                   << got.pid << " " << got.window;
    }
}

}  // namespace

namespace {

using sim::protocol::RaiseStamp;
using sim::protocol::StampRaises;
using sim::protocol::TopmostMenuOwner;

// The taps outside menus go to the program of the topmost open menu, not to
// whichever program comes first by its number; a menu the server closed
// takes none.
TEST(Routing, TheTopmostMenusProgramTakesTheTaps) {
    // A copy of kMenu that differs in nothing but the shown flag, so that flag alone explains why
    // its program gets no taps.
    const Window hiddenMenu = [] {
        Window w = kMenu;
        w.shown = false;
        return w;
    }();
    // The closed list names programs, not windows. The first and fourth cases have the same
    // windows; closing kProbe's menu moves the answer on to kMirelo, so the search must go past a
    // closed menu and not stop there. An expected 0 means no menu takes the taps.
    const struct {
        const char* what;
        std::vector<RoutedWindow> windows;  // topmost first
        std::vector<pid_t> closed;
        pid_t expected;
    } cases[] = {
        {"the topmost of two menus", {{kProbe, &kMenu}, {kMirelo, &kMenu}}, {}, kProbe},
        {"whatever the programs' numbers", {{kThird, &kMenu}, {kMirelo, &kMenu}}, {}, kThird},
        {"a menu below a window still takes them",
         {{kMirelo, &kPanel}, {kProbe, &kMenu}},
         {},
         kProbe},
        {"a menu the server closed is passed over",
         {{kProbe, &kMenu}, {kMirelo, &kMenu}},
         {kProbe},
         kMirelo},
        {"a hidden menu takes nothing", {{kProbe, &hiddenMenu}, {kMirelo, &kPanel}}, {}, 0},
        {"no menu window, no menu", {{kProbe, &kPanel}}, {}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TopmostMenuOwner(c.windows, c.closed), c.expected) << c.what;
    }
}

// Windows made here differ only in handle and raise number, so position and kind can't affect the
// stamps.
Window Raised(uintptr_t handle, uint64_t raised) {
    Window w = Shown(Kind::Dialog, 0, kBar, 480, 588, handle);
    w.raised = raised;
    return w;
}

// A program's own numbers order its own raises only: the server stamps each
// raise as it sees it, so no number a program sends keeps it on top.
TEST(Routing, TheServerOrdersRaisesAsItSawThem) {
    // One clock runs through all the cases, so their order matters. The first case uses up 101 and
    // 102, the second nothing, and the third gets 103. A new case with a raise in it shifts the
    // stamps expected after it.
    uint64_t clock = 100;
    // Each stamp holds the handle, the program's number and the server's. In the first case 0x20
    // has the lower number, 3, and is stamped first with 101; 0x10 with 9 follows with 102, hence
    // {102, 101} in the order of `now`. In the third, 9 is above the earlier 5 and counts as a
    // raise, while 6 equals 6 and keeps stamp 8.
    const struct {
        const char* what;
        std::vector<RaiseStamp> before;
        std::vector<Window> now;
        std::vector<uint64_t> expected;  // the server's stamps, in `now`'s order
    } cases[] = {
        {"new windows in the program's order", {}, {Raised(0x10, 9), Raised(0x20, 3)}, {102, 101}},
        {"the greatest number there is counts once",
         {{reinterpret_cast<HWND>(0x10), UINT64_MAX, 7}},
         {Raised(0x10, UINT64_MAX)},
         {7}},
        {"a raise gets the next stamp, the rest keep theirs",
         {{reinterpret_cast<HWND>(0x10), 5, 7}, {reinterpret_cast<HWND>(0x20), 6, 8}},
         {Raised(0x10, 9), Raised(0x20, 6)},
         {103, 8}},
        {"a number that fell is no raise",
         {{reinterpret_cast<HWND>(0x10), 50, 9}},
         {Raised(0x10, 4)},
         {9}},
    };
    for (const auto& c : cases) {
        std::vector<RaiseStamp> stamps = StampRaises(c.before, c.now, &clock);
        // This stops the test on a mismatch because the loop below indexes `now` and `expected` by
        // the number of stamps.
        ASSERT_EQ(stamps.size(), c.now.size()) << c.what;
        for (size_t i = 0; i < stamps.size(); ++i) {
            EXPECT_EQ(stamps[i].serverRaised, c.expected[i]) << c.what << ", window " << i;
            // The program's latest number is kept even when it was no raise: in the last case 4
            // replaces 50 while the server's stamp stays 9.
            EXPECT_EQ(stamps[i].programRaised, c.now[i].raised) << c.what;
        }
    }
}

}  // namespace
