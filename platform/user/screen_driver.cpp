// The window manager's entries in the screen's table. Installed when the
// process starts, so the screen finds its windows from the first one on.
#include "control/control.h"
#include "display/window_manager.h"
#include "user_internal.h"

namespace sim::user {
namespace {

void AlreadyInSync() {}

void ReplyWhenIdle(control::PendingId pending, control::Reply reply, const std::string&) {
    control::CompleteWhenIdle(pending, std::move(reply));
}

const display::wm::WindowManager kManager = {
    ScreenLayers,  TopLevelWindows, ShownForegroundWindow,
    CurrentNavBar, StylusEvent,     EscapeKey,
    OpenBox,       DismissBox,      OpenMenu,
    PickMenuItem,  PostToWindow,    IsOwnWindow,
    ScreenResized, ResetForTesting, SetIdleHookForTesting,
    AlreadyInSync, PressOk,         ReplyWhenIdle,
};

// Tests reset the device before their first window; the table is there by then.
const bool g_installed = (display::wm::Install(kManager), true);

}  // namespace

void InstallWindowManager() {
    display::wm::Install(kManager);
}

}  // namespace sim::user
