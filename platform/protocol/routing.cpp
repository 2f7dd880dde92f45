/*
 * Picks the target of a press, move, release or OK event from a screen record, which it reads but
 * does not change. A press goes to an open menu's program first, then to the bar, then to the
 * window under the point. A program that holds the capture gets moves and releases wherever they
 * lie. Two helpers find the program behind the topmost open menu and turn the windows' raise
 * counts into stamps from one shared clock.
 */
#include "protocol/routing.h"

#include <algorithm>

namespace sim::protocol {
namespace {

// A pid of 0 means no program and gives the empty route, so callers can pass a capture or
// foreground field without testing it.
Route ToProgram(pid_t pid, HWND window = nullptr) {
    return pid == 0 ? Route{} : Route{Route::To::Program, pid, window};
}

// The topmost shown window under the point; menus are taken by their
// program as a whole, not by where they lie.
Route WindowAt(const ScreenRecord& screen, int x, int y) {
    for (const RoutedWindow& r : screen.windows) {
        const Window& w = *r.window;
        if (w.shown && w.kind != Kind::Menu && w.client.Contains(x, y)) {
            return ToProgram(r.pid, w.handle);
        }
    }
    return Route{};
}

}  // namespace

Route RouteEvent(const ScreenRecord& screen, RoutedEvent event, int x, int y) {
    switch (event) {
        case RoutedEvent::Down:
            // An open menu takes every tap: one outside it closes it.
            if (screen.menuOwner != 0) return ToProgram(screen.menuOwner);
            if (y < screen.barHeight) return Route{Route::To::Bar, 0};
            return WindowAt(screen, x, y);
        case RoutedEvent::Move:
            if (screen.capture != 0) return ToProgram(screen.capture);
            if (screen.menuOwner != 0 || y < screen.barHeight) return Route{};
            return WindowAt(screen, x, y);
        case RoutedEvent::Up:
            // Without a capture the pid is 0, so the release goes nowhere, even over a window.
            return ToProgram(screen.capture);
        case RoutedEvent::Ok:
            return ToProgram(screen.foreground);
    }
    return Route{};
}

pid_t TopmostMenuOwner(std::span<const RoutedWindow> windows, std::span<const pid_t> closed) {
    for (const RoutedWindow& r : windows) {
        if (r.window->kind != Kind::Menu || !r.window->shown) continue;
        if (std::find(closed.begin(), closed.end(), r.pid) != closed.end()) continue;
        return r.pid;
    }
    return 0;
}

std::vector<RaiseStamp> StampRaises(std::span<const RaiseStamp> before, std::span<const Window> now,
                                    uint64_t* clock) {
    std::vector<RaiseStamp> stamps(now.size());
    std::vector<size_t> raised;
    for (size_t i = 0; i < now.size(); ++i) {
        stamps[i].handle = now[i].handle;
        stamps[i].programRaised = now[i].raised;
        auto old = std::find_if(before.begin(), before.end(),
                                [&](const RaiseStamp& b) { return b.handle == now[i].handle; });
        // A window whose count has not grown keeps its old stamp; a new or newly raised one waits
        // for the sort below.
        if (old != before.end() && now[i].raised <= old->programRaised) {
            stamps[i].serverRaised = old->serverRaised;
        } else {
            raised.push_back(i);
        }
    }
    std::stable_sort(raised.begin(), raised.end(),
                     [&](size_t a, size_t b) { return now[a].raised < now[b].raised; });
    // With the clock at 10 and new raises of 5 and 3, the window with 3 gets 11 and the one with 5
    // gets 12. Equal counts keep their order in `now`.
    for (size_t i : raised) stamps[i].serverRaised = ++*clock;
    return stamps;
}

}  // namespace sim::protocol
