// The device's server: the one process of a device that owns its screen. It
// composes every program's windows in one z-order under the navigation bar,
// routes the stylus and the keys to the program that owns the window under
// them, keeps the foreground and the tray, and answers mirelo-device. The
// first program of a device that shows a window starts it (as its own
// executable again, with kernel::kDeviceServerVariable set); it ends after
// its last program, or powers the device off when its host window closes.
#pragma once

namespace sim::devserver {

// Runs the server until the device has no program left; its exit code.
// `readyFd` gets one byte once programs can connect, and is closed.
int Run(int readyFd);

}  // namespace sim::devserver
