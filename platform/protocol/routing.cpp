#include "protocol/routing.h"

namespace sim::protocol {
namespace {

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
            return ToProgram(screen.capture);
        case RoutedEvent::Ok:
            return ToProgram(screen.foreground);
    }
    return Route{};
}

}  // namespace sim::protocol
