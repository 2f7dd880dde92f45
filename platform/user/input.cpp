// Input from the device's screen and keys: the stylus goes to the window it
// went down on, the navigation bar and the device's modal windows.
#include "display/display.h"
#include "display/navbar.h"
#include "display/tray.h"
#include "message_loop.h"
#include "modal.h"
#include "user_internal.h"
#include "window.h"

namespace sim::user {

void ResetActivationForTesting();
void ReleaseAllDCsForTesting();

namespace {

constexpr WPARAM kStylusDown = 0x0001;  // MK_LBUTTON
constexpr LPARAM kEscapeDown = 0x00010001;
constexpr LPARAM kEscapeUp = static_cast<LPARAM>(0xC0010001u);

enum class Target { None, Window, Bar, Box, Menu, Swallow };

struct Capture {
    Target target = Target::None;
    HWND window = nullptr;
    bool okPressed = false;
};
Capture g_capture;

Window* DialogAt(int x, int y) {
    for (Window* w : ZOrder()) {
        if (w->kind == WindowKind::Menu || !w->Shown()) continue;
        bool inside =
            x >= w->x && x < w->x + w->client.width && y >= w->y && y < w->y + w->client.height;
        if (!inside) continue;
        return w->kind == WindowKind::Dialog ? w : nullptr;  // a box covers it
    }
    return nullptr;
}

void PostStylus(Window* w, UINT message, WPARAM keys, int x, int y) {
    PostToWindow(w->handle, message, keys, MAKELPARAM(x - w->x, y - w->y));
}

void Down(int x, int y) {
    g_capture = Capture{};
    if (MenuIsOpen()) {
        if (PointInMenu(x, y)) {
            g_capture.target = Target::Menu;
        } else {
            CloseMenu(-1);
            g_capture.target = Target::Swallow;
        }
        return;
    }
    if (y < display::BarHeight()) {
        g_capture.target = Target::Bar;
        display::TapBar(x, y, [] { PressOk(); });
        return;
    }
    if (Window* box = BoxAt(x, y)) {
        g_capture = Capture{Target::Box, box->handle, BoxOkButtonAt(box, x, y)};
        return;
    }
    Window* w = DialogAt(x, y);
    if (w == nullptr || w->disabled > 0) {
        g_capture.target = Target::Swallow;
        return;
    }
    g_capture = Capture{Target::Window, w->handle, false};
    PostStylus(w, WM_LBUTTONDOWN, kStylusDown, x, y);
}

void Move(int x, int y) {
    if (g_capture.target == Target::Window) {
        if (Window* w = Find(g_capture.window)) PostStylus(w, WM_MOUSEMOVE, kStylusDown, x, y);
        return;
    }
    if (g_capture.target != Target::None) return;
    if (MenuIsOpen() || y < display::BarHeight()) return;
    Window* w = DialogAt(x, y);
    if (w != nullptr && w->disabled == 0) PostStylus(w, WM_MOUSEMOVE, 0, x, y);
}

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
    g_capture = Capture{};
    SetIdleHookForTesting({});
}

}  // namespace sim::user
