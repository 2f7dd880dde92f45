// The navigation bar over the top of the screen: the foreground window's
// caption, the tray icons and the "ok" button.
#pragma once

#include <cstddef>

#include "core/surface.h"
#include "sim/ce_api.h"

namespace sim::display {

enum class BarTarget { None, Ok, Tray };
// What a tap at a screen point within the bar reaches; `trayIndex` names the icon.
BarTarget HitBar(int x, int y, size_t* trayIndex);
// A tap at a screen point within the bar: a tray icon's is handed to the
// icon's window, one on "ok" to `pressOk`.
void TapBar(int x, int y, void (*pressOk)());
// The "ok" button's place on the screen, empty when the bar shows none.
RECT OkButtonArea();

// Draws the bar onto the top of the screen when its content changed (or
// always with `force`); returns whether it drew.
bool DrawBar(Surface& screen, bool force);

}  // namespace sim::display
