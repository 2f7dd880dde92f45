// The notification area of the navigation bar: icons per (window, id),
// belonging to the process that added them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/ce_api.h"

namespace sim::display::tray {

struct Icon {
    HWND window = nullptr;
    UINT id = 0;
    UINT callbackMessage = 0;
    HICON icon = nullptr;
    std::wstring tip;
};

// Shell_NotifyIcon's three operations; false when the icon exists already
// (add) or does not exist (modify, remove).
bool Add(const NOTIFYICONDATA& data);
bool Modify(const NOTIFYICONDATA& data);
bool Remove(HWND window, UINT id);

const std::vector<Icon>& Icons();
// A tap on an icon: its window gets one callback message (wParam = id,
// lParam = WM_LBUTTONUP). False when there is no such icon.
bool Tap(size_t index);
// The index of the first icon, or of the first with that id.
std::optional<size_t> Find(std::optional<UINT> id);

void ResetForTesting();

}  // namespace sim::display::tray
