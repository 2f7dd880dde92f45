// What programs (and tools) ask the server about the device's windows:
// the list of every program's top-level windows, and showing or bringing
// forward another program's window, which that program does once it gets
// to it; the reply carries the call's result.
#include <algorithm>
#include <charconv>

#include "clients.h"
#include "core/text.h"
#include "input_queue.h"

namespace sim::devserver {
namespace {

bool ParseHandle(const std::string& word, HWND* out) {
    uint64_t value = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size() || word.empty()) return false;
    *out = reinterpret_cast<HWND>(static_cast<uintptr_t>(value & ~uint64_t{1}));
    return true;
}

bool ParseInt(const std::string& word, int* out) {
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), *out);
    return error == std::errc() && end == word.data() + word.size() && !word.empty();
}

void Fail(control::PendingId pending, int status, const std::string& text) {
    control::Complete(pending, control::Reply{status, text, {}});
}

// One line a window, topmost first: "handle shown title".
void OnWindows(const control::Request&, control::PendingId pending) {
    std::string text;
    for (const Placed& p : ZOrder()) {
        if (p.window->kind != protocol::Kind::Dialog) continue;
        std::string title = ToUtf8(p.window->title);
        std::replace(title.begin(), title.end(), '\n', ' ');
        text += std::to_string(reinterpret_cast<uintptr_t>(p.window->handle)) +
                (p.window->shown ? " 1 " : " 0 ") + title + "\n";
    }
    control::Complete(pending, control::Reply{0, text, {}});
}

void Forward(control::PendingId pending, const std::string& verb, HWND window,
             protocol::Input input) {
    Client* c = OwnerOf(window);
    if (c == nullptr) return Fail(pending, 1, "no such window");
    input.window = reinterpret_cast<uintptr_t>(window);
    QueueInput(*c, input);
    ReplyWhenHandled(pending, control::Reply{}, verb, true);
}

void OnShow(const control::Request& request, control::PendingId pending) {
    HWND window = nullptr;
    protocol::Input show;
    show.kind = protocol::InputKind::Show;
    if (request.words.size() != 3 || !ParseHandle(request.words[1], &window) ||
        !ParseInt(request.words[2], &show.x)) {
        return Fail(pending, 2, "usage: show HWND CMD");
    }
    Forward(pending, "show", window, show);
}

void OnForeground(const control::Request& request, control::PendingId pending) {
    HWND window = nullptr;
    protocol::Input foreground;
    foreground.kind = protocol::InputKind::Foreground;
    if (request.words.size() != 2 || !ParseHandle(request.words[1], &window)) {
        return Fail(pending, 2, "usage: foreground HWND");
    }
    Forward(pending, "foreground", window, foreground);
}

}  // namespace

void RegisterProgramVerbs() {
    control::RegisterHandler("windows", OnWindows);
    control::RegisterHandler("show", OnShow);
    control::RegisterHandler("foreground", OnForeground);
}

}  // namespace sim::devserver
