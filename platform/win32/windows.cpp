// Show and foreground calls in the handheld's form, and its full-screen
// request.
#define CE_SHIM_IMPLEMENTATION
#include "ceplatform.h"

namespace {

constexpr ULONG_PTR kOwnedWindowsFlag = 1;

bool HasOwnedWindowsFlag(HWND window) {
    return (reinterpret_cast<ULONG_PTR>(window) & kOwnedWindowsFlag) != 0;
}

// The handle without the handheld's flag. Desktop window handles are even, so
// a set lowest bit is the flag whenever the bare value names a window; any
// other value goes on unchanged and fails as the desktop call fails.
HWND WithoutFlag(HWND window) {
    if (!HasOwnedWindowsFlag(window)) return window;
    auto bare = reinterpret_cast<HWND>(reinterpret_cast<ULONG_PTR>(window) & ~kOwnedWindowsFlag);
    return IsWindow(bare) ? bare : window;
}

struct OwnedWindowSearch {
    HWND owner;
    HWND found;
};

BOOL CALLBACK MatchOwnedWindow(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<OwnedWindowSearch*>(parameter);
    if (GetWindow(window, GW_OWNER) != search->owner) return TRUE;
    if (!IsWindowVisible(window) || !IsWindowEnabled(window)) return TRUE;
    search->found = window;
    return FALSE;
}

// The topmost visible window that the given one owns (a message box, say),
// or null. The enumeration runs through the top-level windows in z-order.
HWND TopmostOwnedWindow(HWND owner) {
    OwnedWindowSearch search{owner, nullptr};
    EnumWindows(MatchOwnedWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The handheld's maximise (12 in its headers, the desktop's SW_MAXIMIZE in
// ours) asks for a window that fills its screen, which a top-level window
// there does anyway; on the desktop it would spread the handheld-sized
// window over the whole screen.
int DesktopShowCommand(int command) {
    constexpr int kHandheldMaximize = 12;
    return command == SW_MAXIMIZE || command == kHandheldMaximize ? SW_RESTORE : command;
}

}  // namespace

extern "C" BOOL WINAPI ShimShowWindow(HWND window, int command) {
    HWND bare = WithoutFlag(window);
    command = DesktopShowCommand(command);
    // The handheld keeps no minimised state: a window that was minimised and
    // is shown again comes back at its normal size. The desktop would show
    // it minimised, so it is first restored without being activated; the
    // show command then activates it as usual.
    if (command == SW_SHOW && IsIconic(bare)) {
        const BOOL wasVisible = ShowWindow(bare, SW_SHOWNOACTIVATE);
        ShowWindow(bare, command);
        return wasVisible;
    }
    return ShowWindow(bare, command);
}

extern "C" BOOL WINAPI ShimSetForegroundWindow(HWND window) {
    HWND bare = WithoutFlag(window);
    const BOOL raised = SetForegroundWindow(bare);
    if (!raised || bare == window) return raised;
    // The flag asks for the owned windows too. They stay above their owner
    // anyway; what the flag adds is that the topmost of them, a message box
    // that waits for an answer, say, is the one activated.
    if (HWND owned = TopmostOwnedWindow(bare)) SetForegroundWindow(owned);
    return raised;
}

extern "C" BOOL WINAPI SHFullScreen(HWND window, DWORD state) {
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const bool contradictory = ((state & SHFS_SHOWTASKBAR) && (state & SHFS_HIDETASKBAR)) ||
                               ((state & SHFS_SHOWSIPBUTTON) && (state & SHFS_HIDESIPBUTTON));
    const DWORD known =
        SHFS_SHOWTASKBAR | SHFS_HIDETASKBAR | SHFS_SHOWSIPBUTTON | SHFS_HIDESIPBUTTON;
    if (contradictory || (state & ~known) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}
