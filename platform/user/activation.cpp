// Showing, hiding and activating windows; calls on another program's window
// are carried to it by the device's server.
#include <unistd.h>

#include <climits>
#include <string>

#include "control/control.h"
#include "core/program.h"
#include "core/text.h"
#include "display/display.h"
#include "kernel/process.h"
#include "screen_client.h"
#include "user_internal.h"
#include "window.h"

namespace sim::user {
namespace {

// Kept as a handle and looked up with Find at each use, so a window that is gone by then is
// skipped instead of followed through a dead pointer. Null means no window of this program is
// active.
HWND g_active = nullptr;

constexpr int kShowMaximizedDesktop = 3;  // the desktop's SW_SHOWMAXIMIZED
constexpr int kShowNoActivate = 4;
constexpr int kShowMinimizedActive = 2;
constexpr int kShowMinimizedNoActive = 7;

// Packs WM_ACTIVATE's wParam: the state in the low word, the minimized flag in the high one.
// WA_INACTIVE (0) for a minimized window gives 0x10000.
WPARAM ActivateParam(WORD state, const Window* w) {
    return static_cast<WPARAM>(state) | (static_cast<WPARAM>(w->minimized ? 1 : 0) << 16);
}

// The old state must be read before the flags change: only a window that was not shown is
// invalidated, so showing it twice asks for no second repaint.
void Show(Window* w) {
    bool wasShown = w->Shown();
    w->visible = true;
    w->minimized = false;
    if (!wasShown) Invalidate(w, nullptr, true);
}

// A minimized window keeps `visible` set, so IsWindowVisible still answers TRUE for it; minimizing
// a hidden window sets the flag too.
void Conceal(Window* w, bool minimise) {
    if (minimise) {
        w->visible = true;
        w->minimized = true;
    } else {
        w->visible = false;
    }
    // Runs after the flags are set, so the WM_ACTIVATE sent to this window already reports it as
    // minimized.
    if (g_active == w->handle) ActivateNextShown(w->handle);
}

// Returns whether the window was visible before the call, not whether the call worked: showing a
// hidden window gives FALSE. An unknown command also gives FALSE, but sets the last error.
BOOL ShowLocal(Window* w, int command) {
    BOOL wasVisible = w->visible ? TRUE : FALSE;
    switch (command) {
        case SW_HIDE:
            if (w->visible) Conceal(w, false);
            break;
        case SW_MINIMIZE:
        case kShowMinimizedActive:
        case kShowMinimizedNoActive:
            Conceal(w, true);
            break;
        case SW_SHOWNA:
        case kShowNoActivate:
            Show(w);
            break;
        case SW_SHOWNORMAL:
        case SW_SHOW:
        case SW_RESTORE:
        case SW_MAXIMIZE:
        case kShowMaximizedDesktop:
            Show(w);
            // Activate raises dialogs only, so the raise here serves other kinds of window too. A
            // window already active is neither raised nor told again.
            if (g_active != w->handle) {
                BringToTop(w);
                Activate(w->handle);
            }
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
    }
    // Activation runs window procedures that may change the window, so the answer is the value
    // saved at the start.
    return wasVisible;
}

// The topmost open box owned by `owner`, which takes the activation for it.
Window* BoxOwnedBy(HWND owner) {
    for (Window* w : ZOrder()) {
        if (w->kind == WindowKind::Box && w->owner == owner) return w;
    }
    return nullptr;
}

// While `disabled` is above zero the window cannot take the activation, so the box it owns gets
// it; with no such box the window is activated all the same.
BOOL ForegroundLocal(Window* w) {
    BringToTop(w);
    Window* box = w->disabled > 0 ? BoxOwnedBy(w->handle) : nullptr;
    Activate(box ? box->handle : w->handle);
    return TRUE;
}

std::string HandleWord(HWND window) {
    return std::to_string(reinterpret_cast<uintptr_t>(window));
}

// Carries a call on another program's window to the device's server, which
// has that program carry it out; its result, or -1 when it cannot. A process
// that joined no server (a test, a tool) asks the one that shows the screen.
long CallOwner(HWND window, protocol::CallKind kind, int command = 0) {
    pid_t owner = HandleProcess(window);
    // Callers come here only after Find failed, so a handle of this very process has no window
    // behind it and asking the server would not help.
    if (owner <= 0 || owner == getpid()) return -1;
    protocol::Call call{kind, reinterpret_cast<uintptr_t>(window), command};
    if (ScreenSessionFd() >= 0) {
        std::optional<protocol::Answer> answer = CallDeviceServer(call);
        return answer && answer->status == 0 ? answer->result : -1;
    }
    pid_t server = DeviceServer();
    // The same call as text: showing handle 0x10 with command 5 becomes "show", "16", "5"; the
    // foreground call has no third word.
    std::vector<std::string> words{kind == protocol::CallKind::Show ? "show" : "foreground",
                                   HandleWord(window)};
    if (kind == protocol::CallKind::Show) words.push_back(std::to_string(command));
    control::Reply reply;
    if (server == 0 || !control::Call(server, control::Request{std::move(words), {}}, &reply) ||
        reply.status != 0) {
        return -1;
    }
    int result = -1;
    // A reply that is not a number within int's range counts as a failure, like no reply.
    return ParseNumber(reply.text, &result, INT_MIN, INT_MAX) ? result : -1;
}

}  // namespace

HWND ActiveWindow() {
    return g_active;
}

// `g_active` changes before any message goes out, so a procedure that asks for the foreground
// window sees the new one, and a nested call for the same window returns at once. The old window
// is told first, then the new. Null leaves nothing active.
void Activate(HWND window) {
    if (g_active == window) return;
    HWND previous = g_active;
    g_active = window;
    // An activated window is the device's topmost, above other programs' too.
    if (Window* now = Find(window); now && now->kind == WindowKind::Dialog) BringToTop(now);
    if (Window* old = Find(previous)) {
        CallWindowProcedure(old, WM_ACTIVATE, ActivateParam(WA_INACTIVE, old),
                            reinterpret_cast<LPARAM>(window));
    }
    // Looked up afresh, because the old window's procedure has just run and may have destroyed the
    // new one.
    if (Window* now = Find(window)) {
        CallWindowProcedure(now, WM_ACTIVATE, ActivateParam(WA_ACTIVE, now),
                            reinterpret_cast<LPARAM>(previous));
    }
}

// Picks the first dialog in z-order that is shown and not disabled. `except` keeps the window
// giving up the activation from getting it straight back.
void ActivateNextShown(HWND except) {
    for (Window* w : ZOrder()) {
        if (w->handle != except && w->kind == WindowKind::Dialog && w->Shown() &&
            w->disabled == 0) {
            Activate(w->handle);
            return;
        }
    }
    Activate(nullptr);
}

// Sends no WM_ACTIVATE, unlike Activate(nullptr).
void ResetActivationForTesting() {
    g_active = nullptr;
}

// Never turns to CallOwner: a handle unknown here ends as FALSE and is not passed on to another
// process.
BOOL ShowLocalWindow(HWND window, int command) {
    Window* w = Find(window);
    return w ? ShowLocal(w, command) : FALSE;
}

BOOL ForegroundLocalWindow(HWND window) {
    Window* w = Find(window);
    return w ? ForegroundLocal(w) : FALSE;
}

}  // namespace sim::user

using namespace sim::user;

BOOL ShowWindow(HWND window, int command) {
    window = StripHandleFlag(window);
    if (Window* w = Find(window)) return ShowLocal(w, command);
    long result = window ? CallOwner(window, sim::protocol::CallKind::Show, command) : -1;
    // From another program, 1 means it was visible before, 0 that it was hidden, and -1 that the
    // call failed; only the last sets an error.
    if (result < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return result != 0 ? TRUE : FALSE;
}

BOOL SetForegroundWindow(HWND window) {
    window = StripHandleFlag(window);
    if (Window* w = Find(window)) return ForegroundLocal(w);
    long result = window ? CallOwner(window, sim::protocol::CallKind::Foreground) : -1;
    // Creating a dialog empties the start note. One still set when another program's window comes
    // forward is replaced, to tell why this program showed none of its own.
    if (result > 0 && !sim::kernel::StartNote().empty()) {
        sim::kernel::SetStartNote(std::string(sim::ProgramName()) + ": already running (pid " +
                                  std::to_string(HandleProcess(window)) +
                                  "); brought it to the front");
    }
    return result > 0 ? TRUE : FALSE;
}

// The device's server tells a program when another one takes the foreground,
// so only the foreground's program has an active window.
HWND GetForegroundWindow() {
    return g_active;
}

BOOL IsWindowVisible(HWND window) {
    // Boxes never count as visible here, whatever their flag says.
    if (Window* w = Find(window)) return w->visible && w->kind == WindowKind::Dialog;
    for (const WindowRecord& w : TopLevelWindows(true)) {
        if (w.handle == window) return w.shown ? TRUE : FALSE;
    }
    return FALSE;
}
