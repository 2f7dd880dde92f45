// Where input goes on the device's screen: one pure function from the
// screen's record (the windows in z-order, the open menu's program, the
// foreground's, the capture) and an event to the program and window that
// get it. The device's server routes every stylus event and the bar's "ok"
// with it between programs, and each program again among its own windows.
#pragma once

#include <sys/types.h>

#include <span>
#include <vector>

#include "protocol/record.h"

namespace sim::protocol {

struct RoutedWindow {
    pid_t pid = 0;
    const Window* window = nullptr;
};

struct ScreenRecord {
    std::span<const RoutedWindow> windows;  // topmost first
    int barHeight = 0;
    pid_t menuOwner = 0;   // the program with an open popup menu, 0 for none
    pid_t foreground = 0;  // the program of the device's foreground
    pid_t capture = 0;     // the program that took the stylus down, 0 for none
};

enum class RoutedEvent { Down, Move, Up, Ok };

struct Route {
    enum class To { Nobody, Program, Bar };
    To to = To::Nobody;
    pid_t pid = 0;
    // The window under the stylus when that decided it (null for the
    // capture, the menu's program and the bar's ok).
    HWND window = nullptr;
    bool operator==(const Route&) const = default;
};

Route RouteEvent(const ScreenRecord& screen, RoutedEvent event, int x, int y);

// The program whose open menu takes the taps: the one whose shown menu is
// topmost, skipping the programs in `closed` (whose menus the server closed
// as they did not answer); 0 for none.
pid_t TopmostMenuOwner(std::span<const RoutedWindow> windows, std::span<const pid_t> closed);

// The server's order of raises. A program's `raised` orders its own windows
// only: the server stamps each window that the program raised since its last
// record (a new one, or one whose `raised` grew) with its own next number,
// in the program's order among them, and the rest keep their stamps. So the
// windows of all programs stand in the order the server saw them raised,
// whatever numbers a program sends.
struct RaiseStamp {
    HWND handle = nullptr;
    uint64_t programRaised = 0;
    uint64_t serverRaised = 0;
    bool operator==(const RaiseStamp&) const = default;
};
// One stamp for each of `now`'s windows, in its order; `clock` is the server's.
std::vector<RaiseStamp> StampRaises(std::span<const RaiseStamp> before, std::span<const Window> now,
                                    uint64_t* clock);

}  // namespace sim::protocol
