// The device's own modal windows, message boxes and popup menus, as the
// stylus and the keys reach them.
#pragma once

#include "window.h"

namespace sim::user {

Window* TopBox();
bool BoxOkButtonAt(const Window* box, int x, int y);
void CloseBox(Window* box);

bool MenuIsOpen();
bool PointInMenu(int x, int y);
// The index of the menu item under a screen point, -1 for none or a separator.
int MenuItemAt(int x, int y);
// Closes the open menu choosing item `index` (-1: nothing).
void CloseMenu(int index);

// Lays boxes and menus out again for a new screen size.
void RelayoutBoxes();
void RelayoutMenus();
void ResetBoxesForTesting();
void ResetMenusForTesting();

}  // namespace sim::user
