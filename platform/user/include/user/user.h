// What the shell and the process entry need of the window manager.
#pragma once

#include "sim/ce_api.h"

namespace sim::user {

// A window handle without the lowest-bit flag of the foreground call.
HWND StripHandleFlag(HWND window);

// The full-screen requests a window made (SHFS_* flags, the last one).
bool RecordFullScreen(HWND window, DWORD state);
DWORD FullScreenState(HWND window);

// Called by main() when a program starts, while it has one thread: it joins
// the device's server, which shows its windows on the device's one screen,
// starting it with `runServer` when the device has none. A program never
// shows the screen itself: one that can neither reach nor start the server
// says so in one line on standard error and ends with exit code 1.
void JoinDeviceServer(int (*runServer)(int listenerFd));

}  // namespace sim::user
