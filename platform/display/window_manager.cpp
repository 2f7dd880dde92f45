/*
 * Passes the display's questions and input events on to the one window manager that Install has
 * registered. Callers use these free functions and depend on no particular manager. Until one is
 * installed, queries give an empty, null or false result and events are dropped, while a reply due
 * after handling is sent at once. The shared pointer is read without a lock here, so Install
 * belongs before the first use from another thread.
 */
#include "display/window_manager.h"

namespace sim::display::wm {
namespace {

const WindowManager* g_manager = nullptr;

}  // namespace

void Install(const WindowManager& manager) {
    // Only the address is kept, so the manager must outlive every later call; a temporary would
    // leave the pointer dangling.
    g_manager = &manager;
}

std::vector<Layer> ScreenLayers() {
    return g_manager ? g_manager->screenLayers() : std::vector<Layer>{};
}

const std::vector<WindowRecord>& TopLevelWindows(bool peers) {
    // The function returns a reference, so the empty list has to outlive the call.
    static const std::vector<WindowRecord> none;
    return g_manager ? g_manager->topLevelWindows(peers) : none;
}

HWND ForegroundWindow() {
    return g_manager ? g_manager->foregroundWindow() : nullptr;
}

NavBarState CurrentNavBar() {
    return g_manager ? g_manager->currentNavBar() : NavBarState{};
}

void StylusEvent(Stylus kind, int x, int y) {
    if (g_manager) g_manager->stylusEvent(kind, x, y);
}

void EscapeKey() {
    if (g_manager) g_manager->escapeKey();
}

std::optional<BoxInfo> OpenBox() {
    return g_manager ? g_manager->openBox() : std::nullopt;
}

bool DismissBox() {
    return g_manager && g_manager->dismissBox();
}

std::optional<std::vector<MenuItemInfo>> OpenMenu() {
    return g_manager ? g_manager->openMenu() : std::nullopt;
}

bool PickMenuItem(const std::wstring& text) {
    return g_manager && g_manager->pickMenuItem(text);
}

bool PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return g_manager && g_manager->postToWindow(window, message, wParam, lParam);
}

bool IsOwnWindow(HWND window) {
    return g_manager && g_manager->isOwnWindow(window);
}

void ScreenResized(bool settingChange) {
    if (g_manager) g_manager->screenResized(settingChange);
}

void ResetForTesting() {
    if (g_manager) g_manager->resetForTesting();
}

void SetIdleHookForTesting(std::function<void()> hook) {
    if (g_manager) g_manager->setIdleHookForTesting(std::move(hook));
}

void SyncForQuery() {
    if (g_manager) g_manager->syncForQuery();
}

bool PressOk() {
    return g_manager && g_manager->pressOk();
}

void ReplyWhenHandled(control::PendingId pending, control::Reply reply, const std::string& verb) {
    if (g_manager) {
        g_manager->replyWhenHandled(pending, std::move(reply), verb);
    } else {
        // With no manager nothing would ever complete the pending request, so it is answered right
        // away.
        control::Complete(pending, std::move(reply));
    }
}

}  // namespace sim::display::wm
