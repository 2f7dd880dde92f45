#include "routing.h"

namespace sim::devserver {
namespace {

Route ToProgram(pid_t pid) {
    return pid == 0 ? Route{} : Route{Route::To::Program, pid};
}

// The program of the topmost shown window under the point; menus are taken
// by their program as a whole, not by where they lie.
pid_t ProgramAt(const ScreenRecord& screen, int x, int y) {
    for (const RoutedWindow& r : screen.windows) {
        const protocol::Window& w = *r.window;
        if (w.shown && w.kind != protocol::Kind::Menu && w.client.Contains(x, y)) return r.pid;
    }
    return 0;
}

}  // namespace

Route RouteEvent(const ScreenRecord& screen, RoutedEvent event, int x, int y) {
    switch (event) {
        case RoutedEvent::Down:
            // An open menu takes every tap: one outside it closes it.
            if (screen.menuOwner != 0) return ToProgram(screen.menuOwner);
            if (y < screen.barHeight) return Route{Route::To::Bar, 0};
            return ToProgram(ProgramAt(screen, x, y));
        case RoutedEvent::Move:
            if (screen.capture != 0) return ToProgram(screen.capture);
            if (screen.menuOwner != 0 || y < screen.barHeight) return Route{};
            return ToProgram(ProgramAt(screen, x, y));
        case RoutedEvent::Up:
            return ToProgram(screen.capture);
        case RoutedEvent::Ok:
            return ToProgram(screen.foreground);
    }
    return Route{};
}

}  // namespace sim::devserver
