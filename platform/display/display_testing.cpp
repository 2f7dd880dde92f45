#include "display/display_testing.h"

#include "display/display.h"
#include "display/display_state.h"
#include "display/verbs.h"
#include "user/user_internal.h"

namespace sim::display {

void ResetForTesting() {
    user::ResetForTesting();
    ResetScreenForTesting(true);
    RegisterDeviceVerbs();
    user::EnsureProcessVerbs();
}

void SetScreenSizeForTesting(int width, int height) {
    ApplyScreenSize(width, height, false);
}

void RotateForTesting() {
    Rotate();
}

void InjectStylusForTesting(StylusAction action, int x, int y) {
    switch (action) {
        case StylusAction::Down:
            user::StylusEvent(user::Stylus::Down, x, y);
            break;
        case StylusAction::Move:
            user::StylusEvent(user::Stylus::Move, x, y);
            break;
        case StylusAction::Up:
            user::StylusEvent(user::Stylus::Up, x, y);
            break;
    }
}

void TapForTesting(int x, int y) {
    user::StylusEvent(user::Stylus::Down, x, y);
    user::StylusEvent(user::Stylus::Up, x, y);
}

void InjectEscapeForTesting() {
    user::EscapeKey();
}

void PumpUntilIdleForTesting() {
    constexpr UINT kRemove = 1;
    for (;;) {
        MSG msg{};
        if (!PeekMessageW(&msg, nullptr, 0, 0, kRemove)) break;
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (!IsDialogMessageW(msg.hwnd, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    Refresh();
}

void SetIdleHookForTesting(std::function<void()> hook) {
    user::SetIdleHookForTesting(std::move(hook));
}

control::Reply RunVerbForTesting(const std::vector<std::string>& words) {
    return RunDeviceVerb(control::Request{words, {}}).reply;
}

const Surface& ScreenForTesting() {
    ComposeNow();
    return ScreenSurface();
}

RECT TakeChangedAreaForTesting() {
    RECT area = PendingPresentArea();
    Refresh();
    return area;
}

}  // namespace sim::display
