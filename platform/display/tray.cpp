/*
 * Keeps the tray icons in one list, in the order they were added, and turns a tap on one into a
 * message to its window. Window and id together identify an icon for changes, while Find and Tap
 * work with its position, which holds only until the list changes.
 */
#include "display/tray.h"

#include <algorithm>

#include "display/window_manager.h"

namespace sim::display::tray {
namespace {

std::vector<Icon> g_icons;

std::vector<Icon>::iterator Locate(HWND window, UINT id) {
    return std::find_if(g_icons.begin(), g_icons.end(),
                        [&](const Icon& i) { return i.window == window && i.id == id; });
}

// Only fields whose flag is set are copied, so a modification keeps the rest.
void Update(Icon& icon, const NOTIFYICONDATA& data) {
    if (data.uFlags & NIF_MESSAGE) icon.callbackMessage = data.uCallbackMessage;
    if (data.uFlags & NIF_ICON) icon.icon = data.hIcon;
    if (data.uFlags & NIF_TIP) {
        // The tip may fill its array without a terminating zero, so the scan also stops at the
        // end.
        size_t n = 0;
        while (n < std::size(data.szTip) && data.szTip[n] != 0) ++n;
        icon.tip.assign(data.szTip, n);
    }
}

}  // namespace

bool Add(const NOTIFYICONDATA& data) {
    if (!wm::IsOwnWindow(data.hWnd) || Locate(data.hWnd, data.uID) != g_icons.end()) {
        return false;
    }
    Icon icon;
    icon.window = data.hWnd;
    icon.id = data.uID;
    Update(icon, data);
    g_icons.push_back(icon);
    return true;
}

bool Modify(const NOTIFYICONDATA& data) {
    auto it = Locate(data.hWnd, data.uID);
    if (it == g_icons.end()) return false;
    Update(*it, data);
    return true;
}

bool Remove(HWND window, UINT id) {
    auto it = Locate(window, id);
    if (it == g_icons.end()) return false;
    g_icons.erase(it);
    return true;
}

const std::vector<Icon>& Icons() {
    return g_icons;
}

// The window receives the icon's id as wParam and the mouse message as lParam.
bool Tap(size_t index) {
    if (index >= g_icons.size()) return false;
    const Icon& icon = g_icons[index];
    if (icon.callbackMessage == 0) return true;  // an icon without a message says nothing
    return wm::PostToWindow(icon.window, icon.callbackMessage, icon.id, WM_LBUTTONUP);
}

// Without an id the oldest icon is taken; with one, the oldest that has it, whatever its window.
std::optional<size_t> Find(std::optional<UINT> id) {
    for (size_t i = 0; i < g_icons.size(); ++i) {
        if (!id || g_icons[i].id == *id) return i;
    }
    return std::nullopt;
}

void ResetForTesting() {
    g_icons.clear();
}

}  // namespace sim::display::tray
