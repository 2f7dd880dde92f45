// A program's side of the device's screen: it hands the device's server its
// windows' pixels through shared memory and what it shows, and takes its
// input from it.
#pragma once

namespace sim::user {

// Called before the process's first window: a process that has joined the
// device's server (user::JoinDeviceServer) takes its input from then on;
// any other shows the screen itself, unless it does already.
void JoinDeviceScreen();

// Hands the server what changed since the last time: pixels, windows, the
// active window, the bar, the box, the menu and the tray. Called by each wait
// of the message loops before it goes idle.
void PublishToScreen();

// The descriptor that the waits watch besides their own (-1 when none): it
// turns readable when the server has gone, which powers the device off.
int ScreenSessionFd();
void PowerOffIfScreenGone();

// Registers what the server asks of the program (screen_requests.cpp).
void RegisterScreenRequests();

}  // namespace sim::user
