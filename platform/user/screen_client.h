// A program's side of the device's screen: it joins the device's server
// (starting it when the device has none), hands it its windows' pixels
// through shared memory and what it shows, and takes its input from it.
#pragma once

namespace sim::user {

// Called before the process's first window: from then on its windows are on
// the device's screen. Where this executable cannot be started as the
// device's server (tests, tools), or the screen is in this process already,
// the process shows the screen itself, as a device of one process.
void JoinDeviceScreen();

// Hands the server what changed since the last time: pixels, windows, the
// active window, the bar, the box, the menu and the tray. Called by each wait
// of the message loops before it goes idle.
void PublishToScreen();

// The descriptor that the waits watch besides their own (-1 when none): it
// turns readable when the server has gone, which powers the device off.
int ScreenSessionFd();
void PowerOffIfScreenGone();

}  // namespace sim::user
