// What the screen needs of the window manager above it: the surfaces to
// compose, what the navigation bar shows, where input goes, and the open box
// and menu for the device's verbs. The window manager fills the table in;
// until it does, the screen has no windows and input goes nowhere.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "control/control.h"
#include "core/surface.h"
#include "sim/ce_api.h"

namespace sim::display::wm {

// One surface of the screen's composition, placed at (x, y) on the screen.
struct Layer {
    const Surface* surface = nullptr;
    int x = 0;
    int y = 0;
    bool aboveBar = false;  // popup menus lie over the navigation bar
};

// A place and size on the screen.
struct Area {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // Sides and places are held to the screen's range wherever an area comes
    // from outside, so the sums cannot overflow.
    bool Contains(int px, int py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
    bool operator==(const Area&) const = default;
};

enum class WindowKind : uint8_t { Dialog, Box, Menu };

// One window of the device, as its program publishes it, the device's server
// keeps it and the screen lists it.
struct WindowRecord {
    HWND handle = nullptr;
    WindowKind kind = WindowKind::Dialog;
    bool shown = false;     // on the screen: visible and not minimised
    bool disabled = false;  // owns an open modal box
    Area client;            // the client area on the screen
    uint64_t raised = 0;    // when it last came to the top, on the device's monotonic clock
    std::wstring title;
    bool operator==(const WindowRecord&) const = default;
};

// Window handles carry their process in the upper bits and a window number
// below, the lowest four bits zero: a handle names the one process that owns
// it, and may publish it.
constexpr int kHandlePidShift = 24;
constexpr int kHandleNumberShift = 4;
inline pid_t ProcessOfHandle(HWND window) {
    return static_cast<pid_t>(reinterpret_cast<uintptr_t>(window) >> kHandlePidShift);
}

// What the navigation bar shows for the foreground window.
struct NavBarState {
    std::wstring caption;
    bool okButton = false;
    bool operator==(const NavBarState&) const = default;
};

enum class Stylus { Down, Move, Up };

struct BoxInfo {
    std::wstring caption;
    std::wstring text;
};

struct MenuItemInfo {
    UINT id = 0;
    std::wstring text;
};

struct WindowManager {
    // This process's windows, message boxes and menus as shown, bottom first.
    std::vector<Layer> (*screenLayers)();
    // Top-level windows, topmost first; with `peers`, every process's. Valid
    // until the next call.
    const std::vector<WindowRecord>& (*topLevelWindows)(bool peers);
    // The device's active window, when it is one of this manager's.
    HWND (*foregroundWindow)();
    NavBarState (*currentNavBar)();
    // Input from the screen, in screen pixels.
    void (*stylusEvent)(Stylus kind, int x, int y);
    void (*escapeKey)();
    std::optional<BoxInfo> (*openBox)();
    bool (*dismissBox)();
    std::optional<std::vector<MenuItemInfo>> (*openMenu)();
    bool (*pickMenuItem)(const std::wstring& text);
    bool (*postToWindow)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool (*isOwnWindow)(HWND window);
    // The screen changed its size; with `settingChange` windows are told.
    void (*screenResized)(bool settingChange);
    void (*resetForTesting)();
    void (*setIdleHookForTesting)(std::function<void()> hook);
    // Brings the windows' pixels up to date before the screen answers from
    // them; a manager whose windows draw into the surfaces it lists has
    // nothing to do.
    void (*syncForQuery)();
    // The bar's "ok": WM_COMMAND IDOK to the foreground window; false when
    // the bar shows none.
    bool (*pressOk)();
    // Sends the reply to a verb that gave input once that input has been
    // handled (`verb` names it if it never is).
    void (*replyWhenHandled)(control::PendingId pending, control::Reply reply,
                             const std::string& verb);
};

void Install(const WindowManager& manager);

// The installed window manager's entries, or what a screen without windows
// answers when none is installed.
std::vector<Layer> ScreenLayers();
const std::vector<WindowRecord>& TopLevelWindows(bool peers);
HWND ForegroundWindow();
NavBarState CurrentNavBar();
void StylusEvent(Stylus kind, int x, int y);
void EscapeKey();
std::optional<BoxInfo> OpenBox();
bool DismissBox();
std::optional<std::vector<MenuItemInfo>> OpenMenu();
bool PickMenuItem(const std::wstring& text);
bool PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool IsOwnWindow(HWND window);
void ScreenResized(bool settingChange);
void ResetForTesting();
void SetIdleHookForTesting(std::function<void()> hook);
void SyncForQuery();
bool PressOk();
void ReplyWhenHandled(control::PendingId pending, control::Reply reply, const std::string& verb);

}  // namespace sim::display::wm
