// A real device for the tests of the window manager and of the application,
// run in the test's own process: the process is a program of a device whose
// server it starts as a program's main() does, in a scratch home, and the
// device's verbs are asked of that server as mirelo-device asks them. While
// a verb waits for its reply, the process's session with the server is
// served, so that input reaches its windows as it reaches any program's.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "control/control.h"
#include "core/surface.h"

namespace testdevice {

// Joins a device at `home` (made beforehand), headless, with a screen of
// `width` x `height`, starting its server. Call while the process has no
// other thread: the server is forked from it. Windows the process has
// already follow the new size and are shown by the new server.
void Start(const std::filesystem::path& home, int width, int height);
// Leaves the device and waits for its server, which then has no program
// left, to end. The process keeps its windows.
void Leave();
// Leaves the device and starts it again, in the same home, at another size.
void Restart(int width, int height);
// The server's process.
pid_t Server();

// Asks the device's server a verb of mirelo-device ("status", "tap X Y",
// "menu-pick TEXT", ...). What the process changed is handed to the server
// first; the process's messages are not dispatched meanwhile, only taken.
sim::control::Reply Verb(const std::vector<std::string>& words);
// A tap, and one stylus step ("down", "move", "up"), at a screen point.
void Tap(int x, int y);
void Stylus(const std::string& step, int x, int y);
void Escape();

// Dispatches the process's messages, as its loop does through the dialog
// manager, until none is left and nothing is to be painted, and hands the
// server what changed; the server has taken it all on return.
void Pump();

// The screen as the server shows it ("screenshot"), 5-6-5.
const sim::Surface& Screen();

}  // namespace testdevice
