// What the shell needs of the window manager.
#pragma once

#include "sim/ce_api.h"

namespace sim::user {

// A window handle without the lowest-bit flag of the foreground call.
HWND StripHandleFlag(HWND window);

// The full-screen requests a window made (SHFS_* flags, the last one).
bool RecordFullScreen(HWND window, DWORD state);
DWORD FullScreenState(HWND window);

}  // namespace sim::user
