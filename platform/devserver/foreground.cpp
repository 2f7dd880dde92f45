// The device's foreground: the program whose active window came to the top
// last. The program that had it before is told that its window is no longer
// active; when the foreground's window or program goes, the topmost shown
// window takes it.
#include "clients.h"
#include "foreground_rule.h"
#include "input_queue.h"

namespace sim::devserver {
namespace {

pid_t g_foreground = 0;
bool g_foregroundLost = false;
pid_t g_asked = 0;  // the program asked to take the lost foreground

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
    // Nothing it depends on changed since the last time.
    static uint64_t settledFor = 0;
    if (settledFor == Generation() && !g_foregroundLost) return;
    settledFor = Generation();
    std::vector<Activation> programs;
    for (const auto& [pid, c] : Clients()) {
        programs.push_back(Activation{pid, c->state.active != nullptr, c->activatedAt});
    }
    ForegroundChange change = NextForeground(g_foreground, programs);
    if (change.foreground != g_foreground) {
        if (Client* previous = ClientOf(change.deactivated)) {
            Tell(*previous, protocol::InputKind::Deactivate, previous->state.active);
        }
        g_foreground = change.foreground;
        g_foregroundLost = change.lost;
    }
    if (g_foreground != 0) {
        g_foregroundLost = false;
        g_asked = 0;
    } else if (g_foregroundLost) {
        if (ClientOf(g_asked) == nullptr) BringTopmostForward();
    }
}

}  // namespace sim::devserver
