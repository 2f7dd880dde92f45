// The device's server: the one process of a device that owns its screen. It
// composes every program's windows in one z-order under the navigation bar,
// routes the stylus and the keys to the program that owns the window under
// them, keeps the foreground and the tray, and answers mirelo-device. The
// first program of a device starts it, forked from its own start
// (control::JoinServer); it ends after
// its last program, or powers the device off when its host window closes.
#pragma once

namespace sim::devserver {

// Runs the server on its listening socket (non-blocking) until the device
// has no program left; its exit code.
int Run(int listenerFd);

}  // namespace sim::devserver
