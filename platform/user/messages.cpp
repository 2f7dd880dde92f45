// The message calls of the platform: the thread's queue, sending, posting
// and dispatching.
#include <unistd.h>

#include "kernel/process.h"
#include "message_loop.h"
#include "user_internal.h"
#include "window.h"

namespace sim::user {

// Stamps the message with the current time and leaves the choice of queue to EnqueueForWindow;
// false means that it was not queued.
bool PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return EnqueueForWindow(window, MSG{window, message, wParam, lParam, MessageTime(), {}});
}

}  // namespace sim::user

using namespace sim::user;

namespace {

constexpr UINT kRemove = 0x0001;  // PM_REMOVE

// Null and -1 are filter values rather than handles, so they pass without a lookup.
bool ValidFilterWindow(HWND window) {
    return window == nullptr || window == reinterpret_cast<HWND>(intptr_t{-1}) ||
           Find(window) != nullptr;
}

}  // namespace

// The result has three values: -1 for a bad argument, FALSE for a quit request, TRUE otherwise. A
// loop that tests only for nonzero takes -1 for a message.
BOOL GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
    if (msg == nullptr || !ValidFilterWindow(window)) {
        SetLastError(msg == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return -1;
    }
    Next next = NextMessage(msg, MessageFilter{window, filterMin, filterMax}, true, true);
    return next == Next::Quit ? FALSE : TRUE;
}

BOOL PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
    if (msg == nullptr || !ValidFilterWindow(window)) return FALSE;
    // Comes before the look at the queue, so that input posted while serving can be found by this
    // same call.
    ServePending();
    MessageFilter filter{window, filterMin, filterMax};
    // Only the lowest bit decides: flags of 3 take the message out, flags of 2 leave it queued.
    Next next = NextMessage(msg, filter, (remove & kRemove) != 0, false);
    return next == Next::Message || next == Next::Quit ? TRUE : FALSE;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window == nullptr) {
        // Such a message has no window, so DispatchMessageW returns 0 for it and the program's
        // loop must handle it itself.
        Enqueue(CurrentQueue(), MSG{nullptr, message, wParam, lParam, MessageTime(), {}});
        return TRUE;
    }
    if (PostToWindow(window, message, wParam, lParam)) return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(window);
    // The procedure runs directly on the caller's stack, so a window that belongs to another queue
    // is refused.
    if (w == nullptr || w->queue.get() != &CurrentQueue()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return CallWindowProcedure(w, message, wParam, lParam);
}

// TRUE means that a key press was seen, not that a character was posted.
BOOL TranslateMessage(const MSG* msg) {
    if (msg == nullptr || msg->message != WM_KEYDOWN) return FALSE;
    // Of the device's keys only Escape stands for a character.
    if (msg->wParam == VK_ESCAPE) PostMessageW(msg->hwnd, WM_CHAR, VK_ESCAPE, msg->lParam);
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (msg == nullptr || msg->hwnd == nullptr) return 0;
    Window* w = Find(msg->hwnd);
    // A window destroyed after its message was taken is passed over here, without setting an
    // error.
    if (w == nullptr || w->queue.get() != &CurrentQueue()) return 0;
    return CallWindowProcedure(w, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode) {
    Queue& q = CurrentQueue();
    std::lock_guard guard(q.lock);
    // The quit request is a flag beside the queued messages, not one of them; a second call just
    // replaces the exit code.
    q.quit = true;
    q.quitCode = exitCode;
}
