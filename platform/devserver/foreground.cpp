// The device's foreground: the program whose active window came to the top
// last. The program that had it before is told that its window is no longer
// active; when the foreground's window or program goes, the topmost shown
// window takes it.
#include "clients.h"
#include "input_queue.h"

namespace sim::devserver {
namespace {

pid_t g_foreground = 0;
bool g_foregroundLost = false;
pid_t g_asked = 0;  // the program asked to take the lost foreground

Client* NewestActivation() {
    Client* best = nullptr;
    for (auto& [pid, c] : Clients()) {
        if (c->state.active != nullptr && (best == nullptr || c->activatedAt > best->activatedAt)) {
            best = c.get();
        }
    }
    return best;
}

// Told, not asked: nothing waits for the program to take it.
void Tell(Client& c, protocol::InputKind kind, HWND window) {
    protocol::Input notice;
    notice.kind = kind;
    notice.window = reinterpret_cast<uintptr_t>(window);
    QueueInput(c, notice, false);
}

// The program of the topmost shown window is asked once; again another's
// if it goes before it took the foreground.
void BringTopmostForward() {
    for (const Placed& p : ZOrder()) {
        if (p.window->kind != protocol::Kind::Dialog || !p.window->shown) continue;
        if (p.client->pid == g_asked) return;
        g_asked = p.client->pid;
        Tell(*p.client, protocol::InputKind::Foreground, p.window->handle);
        return;
    }
}

}  // namespace

Client* Foreground() {
    return ClientOf(g_foreground);
}

void SettleForeground() {
    Client* best = NewestActivation();
    pid_t now = best ? best->pid : 0;
    if (now != g_foreground) {
        Client* previous = ClientOf(g_foreground);
        g_foregroundLost = now == 0;
        g_foreground = now;
        if (previous && previous->state.active) {
            Tell(*previous, protocol::InputKind::Deactivate, previous->state.active);
        }
    }
    if (now != 0) {
        g_foregroundLost = false;
        g_asked = 0;
    } else if (g_foregroundLost) {
        if (ClientOf(g_asked) == nullptr) BringTopmostForward();
    }
}

}  // namespace sim::devserver
