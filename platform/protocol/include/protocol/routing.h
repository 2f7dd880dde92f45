// Where input goes on the device's screen: one pure function from the
// screen's record (the windows in z-order, the open menu's program, the
// foreground's, the capture) and an event to the program and window that
// get it. The device's server routes every stylus event and the bar's "ok"
// with it between programs, and each program again among its own windows.
#pragma once

#include <sys/types.h>

#include <span>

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

}  // namespace sim::protocol
