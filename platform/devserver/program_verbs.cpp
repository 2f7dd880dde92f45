// What programs (and tools) ask the server about the device's windows: the
// list of every program's top-level windows, and showing or bringing
// forward another program's window, which that program does once it gets
// to it. A program asks on its session; a tool, or a process that joined no
// server, by a request on the server's socket. Either way the answer comes
// once the window's program has carried the call out, with its result, and
// the server waits for nobody meanwhile.
#include <algorithm>
#include <cstdint>

#include "clients.h"
#include "core/text.h"
#include "input_queue.h"

namespace sim::devserver {
namespace {

using protocol::CallKind;

// Calls of one program that may wait for other programs at once.
constexpr size_t kMaxCallsWaiting = 16;

bool ParseHandle(const std::string& word, uint64_t* out) {
    return ParseNumber(word, out, uint64_t{0}, UINT64_MAX);
}

bool ParseInt(const std::string& word, int32_t* out) {
    return ParseNumber(word, out, INT32_MIN, INT32_MAX);
}

std::vector<protocol::ListedWindow> ListedWindows() {
    std::vector<protocol::ListedWindow> list;
    for (const Placed& p : ZOrder()) {
        if (p.window->kind != protocol::Kind::Dialog) continue;
        list.push_back({reinterpret_cast<uintptr_t>(p.window->handle), p.window->shown,
                        ToUtf8(p.window->title)});
    }
    return list;
}

// Hands a call on `window` to its program; false when no program has it.
bool QueueCall(const protocol::Call& call) {
    // The lowest bit of a handle is the foreground call's flag, never part of it.
    auto window = reinterpret_cast<HWND>(static_cast<uintptr_t>(call.window & ~uint64_t{1}));
    Client* c = OwnerOf(window);
    if (c == nullptr) return false;
    protocol::Input input;
    input.kind =
        call.kind == CallKind::Show ? protocol::InputKind::Show : protocol::InputKind::Foreground;
    input.window = reinterpret_cast<uintptr_t>(window);
    input.x = call.command;
    QueueInput(*c, input);
    return true;
}

const char* VerbOf(CallKind kind) {
    return kind == CallKind::Show ? "show" : "foreground";
}

void Fail(control::PendingId pending, int status, const std::string& text) {
    control::Complete(pending, control::Reply{status, text, {}});
}

// One line a window, topmost first: "handle shown title".
void OnWindows(const control::Request&, control::PendingId pending) {
    std::string text;
    for (protocol::ListedWindow& w : ListedWindows()) {
        std::replace(w.title.begin(), w.title.end(), '\n', ' ');
        text += std::to_string(w.handle) + (w.shown ? " 1 " : " 0 ") + w.title + "\n";
    }
    control::Complete(pending, control::Reply{0, text, {}});
}

void ForwardRequest(control::PendingId pending, const protocol::Call& call) {
    if (!QueueCall(call)) return Fail(pending, 1, "no such window");
    ReplyWhenHandled(pending, control::Reply{}, VerbOf(call.kind), true);
}

void OnShow(const control::Request& request, control::PendingId pending) {
    protocol::Call call{CallKind::Show};
    if (request.words.size() != 3 || !ParseHandle(request.words[1], &call.window) ||
        !ParseInt(request.words[2], &call.command)) {
        return Fail(pending, 2, "usage: show HWND CMD");
    }
    ForwardRequest(pending, call);
}

void OnForeground(const control::Request& request, control::PendingId pending) {
    protocol::Call call{CallKind::Foreground};
    if (request.words.size() != 2 || !ParseHandle(request.words[1], &call.window)) {
        return Fail(pending, 2, "usage: foreground HWND");
    }
    ForwardRequest(pending, call);
}

void Answer(Client& caller, uint32_t serial, const protocol::Answer& answer) {
    if (!caller.session.Post(protocol::EncodeAnswer(serial, answer))) caller.broken = true;
}

}  // namespace

void AnswerCall(Client& caller, uint32_t serial, const protocol::Call& call) {
    if (call.kind == CallKind::Windows) {
        protocol::Answer answer;
        answer.windows = ListedWindows();
        return Answer(caller, serial, answer);
    }
    if (caller.callsWaiting >= kMaxCallsWaiting) {
        return Answer(caller, serial, {1, 0, "too many calls waiting", {}});
    }
    if (!QueueCall(call)) return Answer(caller, serial, {1, 0, "no such window", {}});
    ++caller.callsWaiting;
    AwaitHandled(
        [pid = caller.pid, id = caller.id, serial](control::Reply reply, int32_t result) {
            Client* c = ClientOf(pid);
            if (c == nullptr || c->id != id) return;  // the caller has gone meanwhile
            --c->callsWaiting;
            Answer(*c, serial, {reply.status, result, reply.text, {}});
        },
        control::Reply{}, VerbOf(call.kind));
}

void RegisterProgramVerbs() {
    control::RegisterHandler("windows", OnWindows);
    control::RegisterHandler("show", OnShow);
    control::RegisterHandler("foreground", OnForeground);
}

}  // namespace sim::devserver
