/*
 * Lets a test drive the screen from its own process through the display's internals: pumping
 * messages ends in a refresh, while reading the picture only composes it.
 */
#include "display_testing.h"

#include "display/display.h"
#include "display/window_manager.h"
#include "display_state.h"
#include "verbs.h"

namespace sim::display {

void ResetForTesting() {
    wm::ResetForTesting();
    ResetScreenForTesting(true);
    RegisterDeviceVerbs();
}

void SetScreenSizeForTesting(int width, int height) {
    ApplyScreenSize(width, height, false);
}

void RotateForTesting() {
    Rotate();
}

void PumpUntilIdleForTesting() {
    constexpr UINT kRemove = 1;
    PollHost();
    for (;;) {
        MSG msg{};
        if (!PeekMessageW(&msg, nullptr, 0, 0, kRemove)) break;
        if (msg.message == WM_QUIT) {
            // The peek has already taken the quit message off the queue, so it is posted again
            // with its exit code for a later loop to end on.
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
    wm::SetIdleHookForTesting(std::move(hook));
}

control::Reply RunVerbForTesting(const std::vector<std::string>& words) {
    return RunDeviceVerb(control::Request{words, {}}).reply;
}

const Surface& ScreenForTesting() {
    ComposeNow();
    return ScreenSurface();
}

RECT TakeChangedAreaForTesting() {
    // Read before the refresh, which presents this area and so clears what is pending.
    RECT area = PendingPresentArea();
    Refresh();
    return area;
}

}  // namespace sim::display
