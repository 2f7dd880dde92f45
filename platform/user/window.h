// The window manager's own records: windows, their message queues and the
// z-order of the process's top-level windows.
#pragma once

#include <sys/types.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/surface.h"
#include "protocol/record.h"
#include "sim/ce_api.h"

namespace sim::user {

// The message queue of one thread. Other threads may post into it; the
// thread itself waits on `wakeFd` among the device's descriptors.
struct Queue {
    std::mutex lock;
    std::deque<MSG> posted;
    bool quit = false;
    int quitCode = 0;
    int wakeFd = -1;
    std::thread::id thread;
    ~Queue();
};
Queue& CurrentQueue();
std::shared_ptr<Queue> CurrentQueueShared();
// Appends to a queue and wakes its thread when another thread posts.
void Enqueue(Queue& queue, const MSG& msg);
DWORD MessageTime();

// A window's kind is the one the server is told of.
using WindowKind = protocol::Kind;

struct Window {
    HWND handle = nullptr;
    WindowKind kind = WindowKind::Dialog;
    DLGPROC dialogProc = nullptr;
    std::wstring title;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND owner = nullptr;
    bool visible = false;
    bool minimized = false;
    int disabled = 0;  // open modal boxes it owns
    Surface client;    // the client area's pixels
    int x = 0;         // the client area's place on the screen
    int y = 0;
    bool invalid = false;
    RECT invalidRect{};
    bool erase = false;
    DWORD fullScreenFlags = 0;
    uint64_t raised = 0;  // when it last came to the top (device-wide monotonic clock)
    RECT damage{};        // client pixels changed since the device's server took them
    std::shared_ptr<Queue> queue;

    bool Shown() const { return visible && !minimized; }
    RECT ClientRect() const { return RECT{0, 0, client.width, client.height}; }
};

// Windows are found and changed on their own thread only; EnqueueForWindow
// may be called from any thread: it posts `msg` to the window's queue, and
// is false when there is no such window.
Window* Find(HWND handle);
bool EnqueueForWindow(HWND handle, const MSG& msg);
Window* Create(WindowKind kind);
void Destroy(Window* window);
void DestroyAll();
// The process's top-level windows, topmost first (boxes and menus included).
const std::vector<Window*>& ZOrder();
// Puts `window` and the windows it owns at the top, keeping their order.
void BringToTop(Window* window);

// Places a top-level dialog below the navigation bar, filling the screen.
void PlaceOnScreen(Window* window);
void Invalidate(Window* window, const RECT* rect, bool erase);
// Tells the display that pixels of the window changed (window coordinates).
void ClientChanged(Window* window, const RECT& rect);

LRESULT CallWindowProcedure(Window* window, UINT message, WPARAM wParam, LPARAM lParam);

// Activation: WM_ACTIVATE goes out only when the active window changes.
HWND ActiveWindow();
void Activate(HWND window);
// Activates the topmost shown top-level window other than `except`, or none.
void ActivateNextShown(HWND except);

}  // namespace sim::user
