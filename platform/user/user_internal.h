// What the rest of the platform needs of the window manager: the windows the
// screen is composed from, the navigation bar's state, input from the screen,
// the open message box and popup menu, and the screen's changes of size.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/surface.h"
#include "display/window_manager.h"
#include "sim/ce_api.h"
#include "user/user.h"

namespace sim::user {

using display::wm::BoxInfo;
using display::wm::Layer;
using display::wm::MenuItemInfo;
using display::wm::NavBarState;
using display::wm::Stylus;
using display::wm::WindowRecord;

// Window handles carry the owning process in their upper bits and a window
// number below; the lowest four bits are always zero.
HWND MakeWindowHandle(pid_t pid, uint32_t number);
pid_t HandleProcess(HWND window);

// This process's windows, message boxes and menus as shown, bottom first.
std::vector<Layer> ScreenLayers();

// Top-level windows, topmost first: this process's, and with `peers` those of
// every other process of the device too. Valid until the next call.
const std::vector<WindowRecord>& TopLevelWindows(bool peers);
// The device's active window when this process shows the screen and it is
// one of its own.
HWND ShownForegroundWindow();

NavBarState CurrentNavBar();
// The same into `bar`, reusing the memory its caption holds.
void FillNavBar(NavBarState& bar);
// A tap on the bar's "ok": WM_COMMAND IDOK to the foreground window.
bool PressOk();

// Input from the device's screen, in screen pixels.
void StylusEvent(Stylus kind, int x, int y);
void EscapeKey();

std::optional<BoxInfo> OpenBox();
// Presses the OK button of the topmost open box; false when none is open.
bool DismissBox();

// Where the topmost box's OK button lies on the screen.
std::optional<RECT> OpenBoxOkButton();

// The items of the open popup menu, separators left out.
std::optional<std::vector<MenuItemInfo>> OpenMenu();
// Chooses the item with that text; false when no menu is open or no item has it.
bool PickMenuItem(const std::wstring& text);
// The open menu's place on the screen, and that of one of its items.
std::optional<RECT> OpenMenuRect();
std::optional<RECT> OpenMenuItemRect(const std::wstring& text);

// Posts a message to one of this process's windows (false for an unknown one).
bool PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool IsOwnWindow(HWND window);

// The screen changed its size: every top-level window follows it; with
// `settingChange` each also gets WM_SETTINGCHANGE with SETTINGCHANGE_RESET.
void ScreenResized(bool settingChange);

// Work handed over by a request from another process, run by the message
// loop of the user-interface thread like a sent message.
void RunOnMessageLoop(std::function<void()> task);

// Hands the screen the window manager's table; idempotent.
void InstallWindowManager();

// Destroys every window, box, menu and queued message of the process.
void ResetForTesting();
// Called by each wait of a message loop, instead of blocking, while set.
void SetIdleHookForTesting(std::function<void()> hook);

}  // namespace sim::user
