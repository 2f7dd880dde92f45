// A program's side of the device's screen: it hands the device's server its
// windows' pixels through shared memory and what it shows, and takes its
// input from it.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>

#include "protocol/messages.h"

namespace sim::user {

// Hands the server what changed since the last time: pixels, windows, the
// active window, the bar, the box, the menu and the tray. Called by each wait
// of the message loops before it goes idle.
void PublishToScreen();

// Gives a dialog of a program that joined the server a client area of
// `width` x `height` black pixels in memory shared with the server, so that
// what it draws is not copied again to be shown; false when it cannot be
// had, or the window is not a dialog or the program not joined.
struct Window;
bool ShareClientArea(Window* w, int width, int height);

// The descriptor that the waits watch besides their own (-1 when none).
int ScreenSessionFd();
// Takes what the server sent: input, which is handled now or posted, and
// notices. When the server has gone, the device is powered off: the
// program ends with exit code 0.
void ServeScreenSession();
// Tells the server that the input taken so far has been handled: called by
// a wait of the message loops once nothing is left to do.
void AcknowledgeHandledInput();

// Closes the session without ending the process, which keeps its windows:
// a test then joins another device's server.
void LeaveDeviceServerForTesting();

// The process that shows the device's screen, its server (0 when none).
pid_t DeviceServer();

// Asks the server on the session and waits, bounded, for its answer; null
// when the program has no session or no answer came. Meanwhile the server's
// other messages are taken as the message loop takes them, and calls that
// other programs make on this program's windows are carried out at once,
// as a window system carries out messages sent to a thread that is itself
// waiting for a reply, so that two programs calling each other both go on.
std::optional<protocol::Answer> CallDeviceServer(const protocol::Call& call);

// Handles one input from the server (screen_requests.cpp); `result` is set
// once it has been carried out, which may be later, on the message loop.
void HandleScreenInput(const protocol::Input& input, std::shared_ptr<int32_t> result);

}  // namespace sim::user
