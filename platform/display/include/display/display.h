// The device's screen: its size and orientation, the navigation bar, the
// composition of the 5-6-5 picture from the windows' surfaces, and the host
// backend that shows it (a real window or none).
#pragma once

#include <string>

#include "core/surface.h"
#include "sim/ce_api.h"

namespace sim::display {

int ScreenWidth();
int ScreenHeight();
// The navigation bar's height: 52 pixels, 26 when the screen's shorter side
// is under 480.
int BarHeight();
int BarHeightFor(int width, int height);

// The composed screen, the surface that the screen DC draws into.
Surface& ScreenSurface();

// Pixels of a window changed (screen coordinates): they are composed again
// and presented at the next refresh.
void WindowPixelsChanged(const RECT& area);
// The screen surface itself was drawn on: presented at the next refresh.
void ScreenPixelsChanged(const RECT& area);

// Brings the screen up in the device's server, once the device's first
// window is shown: the server shows it from then on (in a host window or
// headless) and answers the device's verbs. No program calls it; the server
// that cannot take the screen's lock keeps it down and tries again later.
void BringUpScreen();

// What the screen has to say to whoever started the device when it comes up:
// that it is headless, or that no window could be opened, with for a refusal
// the exit code the program must end with (0 otherwise). Said on this
// process's standard error unless a sink is set: the device server hands it
// to the program whose window brought the screen up.
using NoticeSink = void (*)(const std::string& line, int exitCode);
void SetNoticeSink(NoticeSink sink);
// Says a notice; for a refusal the process itself ends with that code
// (after the sink, if one is set).
void Notice(const std::string& line, int exitCode);
bool IsOwner();
// Closing the host window powers the device off: the process ends with exit
// code 0, its socket removed, and what the hook removes besides (the device
// server's own socket).
[[noreturn]] void PowerOff();
void SetPowerOffHook(void (*hook)());
// In window mode, starts opening the host window, hidden, while the process
// goes on starting; the claim of the screen then shows it.
void PrepareHostWindow();
// What a wait watches for the host window's events: its descriptor (-1 when
// none), and how long the wait may last before PollHost must run (-1: until
// something arrives).
int HostEventFd();
int HostWaitMs();

// Brings the screen up to date (composition, navigation bar) and presents
// what changed since the last present.
void Refresh();
// Handles the host window's pending events (stylus, keys, closing).
void PollHost();

// Turns the screen to the other orientation, device-wide.
void Rotate();
// Takes a new screen size (told by another process, or by a test); a size
// outside the device's range is refused, and false returned.
bool ApplyScreenSize(int width, int height, bool settingChange);

// Screen rectangle changed since the last present (empty when none).
RECT PendingPresentArea();
// The area the last present sent to the host.
RECT LastPresentedArea();

}  // namespace sim::display
