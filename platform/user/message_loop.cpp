/*
 * Hands each thread its messages and puts it to sleep when there are none. Every thread has its
 * own locked queue with an eventfd, which Enqueue writes to when it posts from another thread.
 * NextMessage runs the pending tasks, tests the stop condition and looks for a message, and only
 * when it finds nothing does it go through Wait and start over. Wait first publishes the windows
 * to the screen server, then sleeps on the queue's eventfd and the server's socket together.
 * RunModalLoop dispatches on top of NextMessage, so loops can nest on one thread.
 */
#include "message_loop.h"

#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "control/control.h"
#include "display/display.h"
#include "screen_client.h"
#include "user_internal.h"
#include "window.h"

namespace sim::user {
namespace {

// Guards g_tasks, the one task list shared by all threads; each message queue has a lock of its
// own.
std::mutex g_taskLock;
std::deque<std::function<void()>> g_tasks;
std::function<void()> g_idleHook;
// Waits made under the idle hook since NextMessage last delivered a message.
int g_idleRounds = 0;

// A test's idle hook that never lets anything happen would spin forever.
constexpr int kIdleRoundsWithoutProgress = 100000;

// Both ends are included: first 5 and last 9 accept 5 and 9 but not 10.
bool InRange(UINT message, const MessageFilter& f) {
    if (f.first == 0 && f.last == 0) return true;
    return message >= f.first && message <= f.last;
}

bool MatchesWindow(HWND hwnd, const MessageFilter& f) {
    if (f.window == nullptr) return true;
    if (f.window == reinterpret_cast<HWND>(intptr_t{-1})) return hwnd == nullptr;
    return hwnd == f.window;
}

// Each task is moved out under the lock and run after its release, so a task may itself call
// RunOnMessageLoop without deadlock. Tasks added that way run in the same pass.
void RunPendingTasks() {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard guard(g_taskLock);
            if (g_tasks.empty()) return;
            task = std::move(g_tasks.front());
            g_tasks.pop_front();
        }
        task();
    }
}

// Takes the earliest match; messages the filter refuses stay queued in their order.
bool TakePosted(Queue& q, MSG* msg, const MessageFilter& f, bool remove) {
    std::lock_guard guard(q.lock);
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (!MatchesWindow(it->hwnd, f) || !InRange(it->message, f)) continue;
        *msg = *it;
        if (remove && it == q.posted.begin()) {
            q.posted.pop_front();  // the common case, without shifting the rest
        } else if (remove) {
            q.posted.erase(it);
        }
        return true;
    }
    return false;
}

// The filter is not consulted, so a quit request reaches even a caller asking for other messages.
// Without `remove` it stays pending.
bool TakeQuit(Queue& q, MSG* msg, bool remove) {
    std::lock_guard guard(q.lock);
    if (!q.quit) return false;
    *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, MessageTime(), {}};
    if (remove) q.quit = false;
    return true;
}

// WM_PAINT is never queued but made up from the window's state. Nothing is cleared here, so the
// same window yields it again until its invalid area is gone.
bool TakePaint(MSG* msg, const MessageFilter& f) {
    if (!InRange(WM_PAINT, f)) return false;
    Queue* own = &CurrentQueue();
    for (Window* w : ZOrder()) {
        if (w->queue.get() != own || !w->invalid || !w->Shown()) continue;
        if (w->kind != WindowKind::Dialog || !MatchesWindow(w->handle, f)) continue;
        *msg = MSG{w->handle, WM_PAINT, 0, 0, MessageTime(), {}};
        return true;
    }
    return false;
}

// The descriptor is non-blocking: a read resets the counter and the next one fails, ending the
// loop. Left undrained, it would make the next wait return at once.
void DrainWake(Queue& q) {
    uint64_t count = 0;
    while (read(q.wakeFd, &count, sizeof count) == sizeof count) {
    }
}

bool QueueEmpty(Queue& q) {
    std::lock_guard guard(q.lock);
    return q.posted.empty() && !q.quit;
}

void Wait() {
    Queue& q = CurrentQueue();
    PublishToScreen();
    // NextMessage may have come here only because its filter refused what is queued. Input is
    // acknowledged only when no message, quit or paint is left at all.
    if (QueueEmpty(q) && !PaintPending()) {
        control::FlushIdle();
        AcknowledgeHandledInput();
    }
    if (g_idleHook) {
        if (++g_idleRounds > kIdleRoundsWithoutProgress) {
            std::fprintf(stderr, "user: the test's idle hook never let the loop go on\n");
            std::abort();
        }
        g_idleHook();
        ServePending();
        return;
    }
    bool woke = false;
    std::vector<int> fds{q.wakeFd};
    if (int screen = ScreenSessionFd(); screen >= 0) fds.push_back(screen);
    control::Pump(-1, fds, &woke);
    // Drained before NextMessage scans the queue again. Enqueue pushes first and writes after, so
    // a message arriving from now on signals the descriptor anew and is not slept through.
    DrainWake(q);
    if (woke) ServeScreenSession();
}

}  // namespace

Queue::~Queue() {
    if (wakeFd >= 0) close(wakeFd);
}

namespace {

const std::shared_ptr<Queue>& OwnQueue() {
    // Made on the thread's first use. Others may share ownership, so the queue and its descriptor
    // can outlive the thread.
    thread_local std::shared_ptr<Queue> queue = [] {
        auto q = std::make_shared<Queue>();
        q->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        q->thread = std::this_thread::get_id();
        return q;
    }();
    return queue;
}

}  // namespace

std::shared_ptr<Queue> CurrentQueueShared() {
    return OwnQueue();
}

Queue& CurrentQueue() {
    return *OwnQueue();  // without the shared pointer's count going up and down
}

void Enqueue(Queue& queue, const MSG& msg) {
    {
        std::lock_guard guard(queue.lock);
        queue.posted.push_back(msg);
    }
    // The queue's own thread needs no wake, as it scans the queue before it sleeps.
    if (queue.thread != std::this_thread::get_id()) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(queue.wakeFd, &one, sizeof one);
    }
}

// Milliseconds since the first message, read from the kernel's coarse clock:
// every posted message is stamped, and a stamp needs no finer grain than the
// system tick, which is all the platform's own tick count has.
DWORD MessageTime() {
    auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
        return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    };
    static const int64_t start = now();
    // Started at 12500 ms, a call at 13750 gives 1250. The cast wraps to 0 after 2^32 ms, about
    // 49.7 days.
    return static_cast<DWORD>(now() - start);
}

bool PaintPending() {
    Queue* own = &CurrentQueue();
    for (Window* w : ZOrder()) {
        if (w->queue.get() == own && w->invalid && w->Shown() && w->kind == WindowKind::Dialog) {
            return true;
        }
    }
    return false;
}

void ServePending() {
    Queue& q = CurrentQueue();
    bool woke = false;
    std::vector<int> fds{q.wakeFd};
    if (int screen = ScreenSessionFd(); screen >= 0) fds.push_back(screen);
    control::Pump(0, fds, &woke);
    DrainWake(q);
    if (woke) ServeScreenSession();
}

Next NextMessage(MSG* msg, const MessageFilter& filter, bool remove, bool block,
                 const std::function<bool()>& stop) {
    Queue& q = CurrentQueue();
    for (;;) {
        RunPendingTasks();
        // Tested after the tasks, so a task that fulfils the condition stops the loop before
        // another message is taken.
        if (stop && stop()) return Next::Stopped;
        if (TakePosted(q, msg, filter, remove)) break;
        if (TakeQuit(q, msg, remove)) return Next::Quit;
        if (TakePaint(msg, filter)) break;
        if (!block) return Next::Nothing;
        Wait();
    }
    g_idleRounds = 0;
    return Next::Message;
}

bool RunModalLoop(const std::function<bool()>& done) {
    MSG msg{};
    for (;;) {
        switch (NextMessage(&msg, MessageFilter{}, true, true, done)) {
            case Next::Message:
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
                break;
            case Next::Quit:
                // NextMessage has removed the request, so it is posted again with its exit code;
                // nested modal loops thus end one after another until the program's own loop sees
                // it.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return true;
            case Next::Stopped:
            case Next::Nothing:
                return false;
        }
    }
}

void RunOnMessageLoop(std::function<void()> task) {
    std::lock_guard guard(g_taskLock);
    g_tasks.push_back(std::move(task));
}

void SetIdleHookForTesting(std::function<void()> hook) {
    g_idleHook = std::move(hook);
    g_idleRounds = 0;
}

void ClearQueueForTesting() {
    Queue& q = CurrentQueue();
    {
        std::lock_guard guard(q.lock);
        q.posted.clear();
        q.quit = false;
        q.quitCode = 0;
    }
    std::lock_guard guard(g_taskLock);
    g_tasks.clear();
}

}  // namespace sim::user
