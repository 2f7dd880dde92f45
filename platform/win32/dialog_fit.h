// A top-level dialog as the handheld shows one: its client area fills the
// handheld's screen below the navigation bar, in the orientation in force,
// and it carries the program's icon.
#pragma once

#include <windows.h>

namespace ce_shim {

// The size of a top-level dialog's client area on the handheld whose screen
// the desktop stands in for: VGA (480 x 640, a 52-pixel bar) when the desktop
// is at least 480 pixels wide, QVGA (240 x 320, a 26-pixel bar) when it is
// narrower, turned to landscape when the desktop is wider than high.
SIZE HandheldClientSize(int desktopWidth, int desktopHeight, bool quarterVga);

// Runs the program's dialog procedure behind one of the shim's own, which,
// as the dialog is created, fits it to the handheld's screen, gives it the
// program's icon and follows the desktop's changes of orientation: the
// window takes the new size, and the program gets the handheld's
// settings-change notice (WM_SETTINGCHANGE, SETTINGCHANGE_RESET).
HWND CreateFittedDialog(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, DLGPROC dialogProc,
                        LPARAM initParam);

}  // namespace ce_shim
