// Where input goes on the device's screen: one pure function from the
// screen's record (the windows of every program in z-order, the open menu's
// program, the foreground's, the capture) and an event to the program that
// gets it, used for every stylus event and the bar's "ok".
#pragma once

#include <sys/types.h>

#include <span>

#include "protocol/record.h"

namespace sim::devserver {

struct RoutedWindow {
    pid_t pid = 0;
    const protocol::Window* window = nullptr;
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
    bool operator==(const Route&) const = default;
};

Route RouteEvent(const ScreenRecord& screen, RoutedEvent event, int x, int y);

}  // namespace sim::devserver
