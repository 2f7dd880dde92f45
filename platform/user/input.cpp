// Input from the device's screen and keys: the stylus goes to the window it
// went down on, the navigation bar and the device's modal windows, routed by
// the same rule as the device's server routes between programs.
#include <unistd.h>

#include <vector>

#include "display/display.h"
#include "display/navbar.h"
#include "display/tray.h"
#include "message_loop.h"
#include "modal.h"
#include "protocol/routing.h"
#include "user_internal.h"
#include "window.h"

namespace sim::user {

void ResetActivationForTesting();
void ReleaseAllDCsForTesting();

namespace {

constexpr WPARAM kStylusDown = 0x0001;  // MK_LBUTTON
// Key message lParam: repeat count 1 in the low word and scan code 1 above it. The key-up value
// also sets the top two bits, which mark a key that was down and is now released.
constexpr LPARAM kEscapeDown = 0x00010001;
constexpr LPARAM kEscapeUp = static_cast<LPARAM>(0xC0010001u);

// Who owns the stylus from its down to its up. None means that it is not held down, so a move is a
// hover; Swallow means that the rest of the stroke reaches nobody.
enum class Target { None, Window, Bar, Box, Menu, Swallow };

// `window` is kept as a handle and looked up again on each event, because the window may be
// destroyed while the stylus is down. `okPressed` matters for a Box alone: the down landed on its
// OK button.
struct Capture {
    Target target = Target::None;
    HWND window = nullptr;
    bool okPressed = false;
};
Capture g_capture;

// Routes an event among this program's own windows by the device's one
// rule; the capture is kept here, by kind of target.
protocol::Route RouteOwn(protocol::RoutedEvent event, int x, int y) {
    std::vector<protocol::Window> records;
    std::vector<protocol::RoutedWindow> windows;
    const std::vector<Window*>& order = ZOrder();
    records.reserve(order.size());
    for (const Window* w : order) {
        protocol::Window& r = records.emplace_back();
        r.handle = w->handle;
        r.kind = w->kind;
        r.shown = w->Shown();
        r.disabled = w->disabled > 0;
        r.client = display::wm::Area{w->x, w->y, w->client.width, w->client.height};
    }
    pid_t self = ::getpid();
    // RoutedWindow points into `records`, so the pointers are taken in a second loop, once
    // `records` has stopped growing. Growing it afterwards could move the elements and leave the
    // pointers dangling.
    for (const protocol::Window& r : records) windows.push_back(protocol::RoutedWindow{self, &r});
    protocol::ScreenRecord screen{windows, display::BarHeight(), MenuIsOpen() ? self : 0, 0, 0};
    return protocol::RouteEvent(screen, event, x, y);
}

// Turns screen coordinates into client ones. A captured stylus can be left of or above the window:
// x = 10 with w->x = 30 gives -20, which MAKELPARAM packs as 0xFFEC, so the receiver has to read
// each half as a signed 16-bit value.
void PostStylus(Window* w, UINT message, WPARAM keys, int x, int y) {
    PostToWindow(w->handle, message, keys, MAKELPARAM(x - w->x, y - w->y));
}

void Down(int x, int y) {
    g_capture = Capture{};
    protocol::Route route = RouteOwn(protocol::RoutedEvent::Down, x, y);
    // An open menu is tested before the route is used, so it takes each down, even one on the bar
    // or on another window.
    if (MenuIsOpen()) {
        if (PointInMenu(x, y)) {
            g_capture.target = Target::Menu;
        } else {
            CloseMenu(-1);
            // The tap that closes the menu does nothing else: its moves and its up are swallowed
            // too, so it can't press what lies beneath.
            g_capture.target = Target::Swallow;
        }
        return;
    }
    if (route.to == protocol::Route::To::Bar) {
        g_capture.target = Target::Bar;
        display::TapBar(x, y, [] { PressOk(); });
        return;
    }
    Window* w = Find(route.window);
    if (w != nullptr && w->kind == WindowKind::Box) {
        // The box isn't closed yet. Up closes it only if the stylus both went down and came up on
        // the button, so sliding off cancels the press.
        g_capture = Capture{Target::Box, w->handle, BoxOkButtonAt(w, x, y)};
        return;
    }
    if (w == nullptr || w->disabled > 0) {
        g_capture.target = Target::Swallow;
        return;
    }
    g_capture = Capture{Target::Window, w->handle, false};
    PostStylus(w, WM_LBUTTONDOWN, kStylusDown, x, y);
}

// A captured window gets the moves even outside its bounds, with the button flag set. With no
// capture the move is a hover: it goes to the enabled dialog the route names, with no key flags.
void Move(int x, int y) {
    if (g_capture.target == Target::Window) {
        if (Window* w = Find(g_capture.window)) PostStylus(w, WM_MOUSEMOVE, kStylusDown, x, y);
        return;
    }
    if (g_capture.target != Target::None) return;
    Window* w = Find(RouteOwn(protocol::RoutedEvent::Move, x, y).window);
    if (w != nullptr && w->kind == WindowKind::Dialog && w->disabled == 0) {
        PostStylus(w, WM_MOUSEMOVE, 0, x, y);
    }
}

// The capture is cleared before anything is acted on, so the stroke is over whatever the branch
// does. A menu takes the item under the lift, not under the down: sliding from one item to another
// picks the second, and lifting elsewhere gives -1, which closes the menu without a choice.
void Up(int x, int y) {
    Capture capture = g_capture;
    g_capture = Capture{};
    switch (capture.target) {
        case Target::Window:
            if (Window* w = Find(capture.window)) PostStylus(w, WM_LBUTTONUP, 0, x, y);
            break;
        case Target::Menu:
            if (MenuIsOpen()) CloseMenu(MenuItemAt(x, y));
            break;
        case Target::Box:
            if (Window* box = Find(capture.window);
                box && capture.okPressed && BoxOkButtonAt(box, x, y)) {
                CloseBox(box);
            }
            break;
        default:
            break;
    }
}

Window* ForegroundDialog() {
    Window* w = Find(ActiveWindow());
    return w && w->kind == WindowKind::Dialog ? w : nullptr;
}

}  // namespace

void StylusEvent(Stylus kind, int x, int y) {
    switch (kind) {
        case Stylus::Down:
            Down(x, y);
            break;
        case Stylus::Move:
            Move(x, y);
            break;
        case Stylus::Up:
            Up(x, y);
            break;
    }
}

// Each press undoes one layer: the menu first, then an active box, and only then does the active
// dialog get the key as messages. A disabled dialog gets nothing.
void EscapeKey() {
    if (MenuIsOpen()) {
        CloseMenu(-1);
        return;
    }
    if (Window* active = Find(ActiveWindow()); active && active->kind == WindowKind::Box) {
        CloseBox(active);
        return;
    }
    if (Window* w = ForegroundDialog(); w && w->disabled == 0) {
        PostToWindow(w->handle, WM_KEYDOWN, VK_ESCAPE, kEscapeDown);
        PostToWindow(w->handle, WM_KEYUP, VK_ESCAPE, kEscapeUp);
    }
}

void FillNavBar(NavBarState& bar) {
    bar.okButton = false;
    Window* active = Find(ActiveWindow());
    // The bar speaks of what is on the screen.
    if (active == nullptr || (active->kind == WindowKind::Dialog && !active->Shown())) {
        bar.caption.clear();
        return;
    }
    if (active->kind == WindowKind::Dialog) {
        bar.caption = active->title;
        bar.okButton = (active->exStyle & WS_EX_CAPTIONOKBTN) != 0 && active->disabled == 0;
        return;
    }
    // An active window that isn't a dialog, such as a box, lends the bar its owner's title; the OK
    // button stays off, as set at the top.
    Window* owner = Find(active->owner);
    if (owner != nullptr) {
        bar.caption = owner->title;
    } else {
        bar.caption.clear();
    }
}

NavBarState CurrentNavBar() {
    NavBarState bar;
    FillNavBar(bar);
    return bar;
}

// Goes by the same state the bar displays, so it returns false when the dialog is hidden, disabled
// or lacks WS_EX_CAPTIONOKBTN. The dialog learns of the press as a posted IDOK command.
bool PressOk() {
    Window* w = ForegroundDialog();
    if (w == nullptr || !CurrentNavBar().okButton) return false;
    return PostToWindow(w->handle, WM_COMMAND, IDOK, 0);
}

void ScreenResized(bool settingChange) {
    for (Window* w : ZOrder()) {
        if (w->kind != WindowKind::Dialog) continue;
        PlaceOnScreen(w);
        if (settingChange) PostToWindow(w->handle, WM_SETTINGCHANGE, SETTINGCHANGE_RESET, 0);
    }
    // Boxes and menus are sized from the screen, so they are laid out and drawn anew rather than
    // just moved.
    RelayoutBoxes();
    RelayoutMenus();
}

void ResetForTesting() {
    ResetMenusForTesting();
    ResetBoxesForTesting();
    ReleaseAllDCsForTesting();
    DestroyAll();
    ResetActivationForTesting();
    ClearQueueForTesting();
    display::tray::ResetForTesting();
    // The capture holds a window handle; left set, it would make the next test's first move count
    // as part of an old stroke.
    g_capture = Capture{};
    SetIdleHookForTesting({});
}

}  // namespace sim::user
