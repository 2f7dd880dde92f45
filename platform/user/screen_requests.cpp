// What the device's server hands a program: input for its windows, the
// calls other programs make on them, the screen's size, and that another
// program's window took the foreground.
#include <string>

#include "core/text.h"
#include "display/display.h"
#include "screen_client.h"
#include "user_internal.h"
#include "window.h"

namespace sim::user {

BOOL ShowLocalWindow(HWND window, int command);
BOOL ForegroundLocalWindow(HWND window);

namespace {

using protocol::InputKind;

HWND WindowOf(const protocol::Input& input) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(input.window));
}

Stylus StylusOf(InputKind kind) {
    return kind == InputKind::Down   ? Stylus::Down
           : kind == InputKind::Move ? Stylus::Move
                                     : Stylus::Up;
}

// Calls on the program's windows run on its message loop, as a message sent
// from another thread is handled there.
void Later(std::shared_ptr<int32_t> result, std::function<int32_t()> call) {
    RunOnMessageLoop([result, call = std::move(call)] { *result = call(); });
}

}  // namespace

void HandleScreenInput(const protocol::Input& input, std::shared_ptr<int32_t> result) {
    HWND window = WindowOf(input);
    bool done = true;
    switch (input.kind) {
        case InputKind::Down:
        case InputKind::Move:
        case InputKind::Up:
            user::StylusEvent(StylusOf(input.kind), input.x, input.y);
            break;
        case InputKind::Escape:
            EscapeKey();
            break;
        case InputKind::Dismiss:
            done = DismissBox();
            break;
        case InputKind::Pick:
            done = PickMenuItem(FromUtf8(input.text));
            break;
        case InputKind::Ok:
            done = PressOk();
            break;
        case InputKind::Post:
            done = PostToWindow(window, input.message, static_cast<WPARAM>(input.wParam),
                                static_cast<LPARAM>(input.lParam));
            break;
        case InputKind::Show:
            Later(result, [window, command = input.x] { return ShowLocalWindow(window, command); });
            return;
        case InputKind::Foreground:
            Later(result, [window] { return ForegroundLocalWindow(window); });
            return;
        case InputKind::Deactivate:
            RunOnMessageLoop([window] {
                if (ActiveWindow() == window) Activate(nullptr);
            });
            break;
        case InputKind::Resize:
            // A size the device cannot have is refused; the program keeps its own.
            done = display::ApplyScreenSize(input.x, input.y, input.message != 0);
            break;
    }
    *result = done ? 1 : 0;
}

}  // namespace sim::user
