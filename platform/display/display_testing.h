// The screen's own tests, with the test's process composing the screen as
// the device's server does: the screen's size and orientation, the device's
// verbs, running the message loop until the program is idle, and what the
// screen shows. Programs and the tests of windows and of the application
// reach the screen through a real server (tests/user/real_device.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "control/control.h"
#include "core/surface.h"
#include "sim/ce_api.h"

namespace sim::display {

// Destroys every window, box, menu, tray icon and queued message of the
// process and takes the configured screen size back (call it after
// device::SetForTesting). For the screen's own tests, the process composes
// and shows the screen from then on, as the device's server does, in the
// configured backend, without claiming it from other processes.
void ResetForTesting();

// Sets the screen's size, before or after the first window; windows follow
// it without a settings-change message.
void SetScreenSizeForTesting(int width, int height);
// Turns the screen as `mirelo-device rotate` does (WM_SETTINGCHANGE included).
void RotateForTesting();

// Takes the host window's events, then dispatches the thread's messages as
// the program's loop does (through the dialog manager) until the queue is
// empty and nothing is left to paint, and presents the screen.
void PumpUntilIdleForTesting();

// Called from inside the device's waits (the program's GetMessageW, message
// boxes, popup menus) instead of blocking, so that a test can act while a
// modal loop runs. Pass an empty function to stop.
void SetIdleHookForTesting(std::function<void()> hook);

// Runs a request of mirelo-device in-process ("status", "tap X Y",
// "dismiss", "menu-pick TEXT", ...) and gives its reply at once.
control::Reply RunVerbForTesting(const std::vector<std::string>& words);

// The screen as composed now.
const Surface& ScreenForTesting();
// The screen area that changed since the last present, and presents it.
RECT TakeChangedAreaForTesting();

}  // namespace sim::display
