// The device's foreground: the program whose active window came to the top
// last. The program that had it before is told that its window is no longer
// active; when the foreground's window or program goes, the topmost shown
// window takes it.
#include "clients.h"

namespace sim::devserver {
namespace {

namespace published = display::published;

constexpr int kCallTimeoutMs = 2000;

pid_t g_foreground = 0;
bool g_foregroundLost = false;

std::string HandleWord(HWND window) {
    return std::to_string(reinterpret_cast<uintptr_t>(window));
}

Client* NewestActivation() {
    Client* best = nullptr;
    for (auto& [pid, c] : Clients()) {
        if (c->state.active != nullptr && (best == nullptr || c->activatedAt > best->activatedAt)) {
            best = c.get();
        }
    }
    return best;
}

void Tell(pid_t pid, std::vector<std::string> words) {
    control::Reply reply;
    control::Call(pid, control::Request{std::move(words), {}}, &reply, kCallTimeoutMs);
}

void BringTopmostForward() {
    for (const Placed& p : ZOrder()) {
        if (p.window->kind != published::Kind::Dialog || !p.window->shown) continue;
        Tell(p.client->pid, {"foreground", HandleWord(p.window->handle)});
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
            Tell(previous->pid, {"screen-deactivate", HandleWord(previous->state.active)});
        }
    }
    if (now == 0 && g_foregroundLost) {
        g_foregroundLost = false;
        BringTopmostForward();
    }
}

}  // namespace sim::devserver
