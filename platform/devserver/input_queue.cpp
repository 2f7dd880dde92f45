/*
 * Keeps two linked records: each program's queue of inputs, and the replies held until certain
 * inputs are done. QueueInput notes the id of each awaited input, and the next AwaitHandled takes
 * the whole list, so a reply must be held after its inputs are queued and before another reply
 * claims them. InputHandled and ProgramGone report inputs as done, which counts the waits down and
 * runs their completions. ExpireWaits fails those whose deadline comes first.
 */
#include "input_queue.h"

#include <algorithm>
#include <map>
#include <vector>

namespace sim::devserver {
namespace {

struct Wait {
    Completion done;
    control::Reply reply;
    std::string verb;
    pid_t pid = 0;  // the program it waits for (the first one, when several)
    long long deadline = 0;
    // Inputs still to be done; the wait finishes when this reaches zero.
    size_t outstanding = 0;
    int32_t result = 0;
};

// Numbers both inputs and waits, so ids are unique but not consecutive within either.
uint64_t g_nextId = 1;
std::map<uint64_t, Wait> g_waits;
std::map<uint64_t, std::vector<uint64_t>> g_waitsOfInput;  // input id -> waits
// The inputs queued since the last reply was held: (program, input id).
std::vector<std::pair<pid_t, uint64_t>> g_sinceLastReply;
std::vector<pid_t> g_refused;  // programs whose queue was full meanwhile
long long g_wakeBy = 0;        // a turn the server asked for, 0: none

// The wait leaves the map before its completion runs, so it completes only once; an id already
// finished is ignored.
void Finish(uint64_t waitId, bool failed) {
    auto it = g_waits.find(waitId);
    if (it == g_waits.end()) return;
    Wait wait = std::move(it->second);
    g_waits.erase(it);
    if (failed) {
        wait.reply = control::Reply{
            1,
            "the program (pid " + std::to_string(wait.pid) + ") did not answer '" + wait.verb + "'",
            {}};
    }
    wait.done(std::move(wait.reply), wait.result);
}

// One input of the waits is done: handled, or its program gone.
void InputDone(uint64_t inputId, const int32_t* result) {
    auto it = g_waitsOfInput.find(inputId);
    if (it == g_waitsOfInput.end()) return;
    std::vector<uint64_t> waits = std::move(it->second);
    // Erased before any completion runs. A wait that expired earlier may still be listed here and
    // is skipped below.
    g_waitsOfInput.erase(it);
    for (uint64_t id : waits) {
        auto wait = g_waits.find(id);
        if (wait == g_waits.end()) continue;
        // A null result, from a program that has gone, keeps the last one, and the wait still ends
        // as a success.
        if (result != nullptr) wait->second.result = *result;
        if (--wait->second.outstanding == 0) Finish(id, false);
    }
}

void Send(Client& c) {
    if (c.inFlightSerial != 0 || c.queued.empty() || c.broken) return;
    c.inFlight = std::move(c.queued.front());
    c.queued.pop_front();
    c.inFlightSerial = c.nextSerial++;
    // Serial 0 means nothing is in flight, so after 4294967295 the numbering continues at 1.
    if (c.nextSerial == 0) c.nextSerial = 1;
    c.inFlightSince = control::NowMs();
    if (!c.session.Post(protocol::EncodeInput(c.inFlightSerial, c.inFlight.input))) c.broken = true;
}

}  // namespace

void QueueInput(Client& c, const protocol::Input& input, bool awaited) {
    bool move = input.kind == protocol::InputKind::Move;
    // Only the last queued input is replaced, so order holds: Down, Move 5, Move 9, Up is sent as
    // Down, Move 9, Up. This comes before the limit check, so a full queue still takes the latest
    // move.
    if (move && !c.queued.empty() && c.queued.back().input.kind == protocol::InputKind::Move) {
        c.queued.back().input = input;  // the replies waiting for the older move wait for this one
        if (awaited) g_sinceLastReply.emplace_back(c.pid, c.queued.back().id);
        return;
    }
    // The input in flight is not counted. Without a reply to wait for it, a refused input is
    // dropped silently.
    if (c.queued.size() >= kMaxQueuedInputs) {
        if (awaited) g_refused.push_back(c.pid);
        return;
    }
    uint64_t id = g_nextId++;
    c.queued.push_back(QueuedInput{id, input});
    if (awaited) g_sinceLastReply.emplace_back(c.pid, id);
    Send(c);
}

void AwaitHandled(Completion done, control::Reply reply, const std::string& verb) {
    std::vector<std::pair<pid_t, uint64_t>> inputs;
    inputs.swap(g_sinceLastReply);
    std::vector<pid_t> refused;
    refused.swap(g_refused);
    Wait wait{std::move(done), std::move(reply), verb, 0, control::NowMs() + kAnswerMs, 0, 0};
    // One refused input fails the whole reply at once, though the others it came with stay queued.
    if (!refused.empty()) {
        wait.pid = refused.front();
        g_waits[g_nextId] = std::move(wait);
        Finish(g_nextId++, true);
        return;
    }
    uint64_t waitId = g_nextId++;
    // Coalesced moves can note the same input several times; each must count once.
    std::sort(inputs.begin(), inputs.end());
    inputs.erase(std::unique(inputs.begin(), inputs.end()), inputs.end());
    for (const auto& queued : inputs) {
        pid_t pid = queued.first;
        uint64_t inputId = queued.second;
        Client* c = ClientOf(pid);
        if (c == nullptr) continue;
        // An input may have been handled before the reply was held, so only one still in flight or
        // queued is counted.
        bool waiting = (c->inFlightSerial != 0 && c->inFlight.id == inputId) ||
                       std::any_of(c->queued.begin(), c->queued.end(),
                                   [&](const QueuedInput& q) { return q.id == inputId; });
        if (!waiting) continue;
        if (wait.outstanding++ == 0) wait.pid = pid;
        g_waitsOfInput[inputId].push_back(waitId);
    }
    // Read before the wait is moved into the map, where Finish has to find it.
    bool now = wait.outstanding == 0;
    g_waits[waitId] = std::move(wait);
    if (now) Finish(waitId, false);
}

void ReplyWhenHandled(control::PendingId pending, control::Reply reply, const std::string& verb,
                      bool resultAsText) {
    AwaitHandled(
        [pending, resultAsText](control::Reply done, int32_t result) {
            if (resultAsText && done.status == 0) done.text = std::to_string(result);
            control::Complete(pending, std::move(done));
        },
        std::move(reply), verb);
}

// Otherwise the next reply would wait for these inputs, or fail for one refused among them.
void ForgetUnclaimedInput() {
    g_sinceLastReply.clear();
    g_refused.clear();
}

void InputHandled(Client& c, uint32_t serial, int32_t result) {
    if (c.inFlightSerial == 0 || serial != c.inFlightSerial) return;  // one that was given up on
    // Cleared first, so that input queued by a completion can be sent at once.
    c.inFlightSerial = 0;
    InputDone(c.inFlight.id, &result);
    Send(c);
}

void ProgramGone(Client& c) {
    if (c.inFlightSerial != 0) InputDone(c.inFlight.id, nullptr);
    for (const QueuedInput& q : c.queued) InputDone(q.id, nullptr);
    c.inFlightSerial = 0;
    c.queued.clear();
}

void ExpireWaits() {
    CloseSilentStrangers();
    long long now = control::NowMs();
    // Collected first, because Finish erases from the map being walked.
    std::vector<uint64_t> late;
    for (const auto& [id, wait] : g_waits) {
        if (wait.deadline <= now) late.push_back(id);
    }
    for (uint64_t id : late) Finish(id, true);
}

void WakeBy(long long atMs) {
    // The earliest request wins: 800 after 500 leaves 500.
    if (g_wakeBy == 0 || atMs < g_wakeBy) g_wakeBy = atMs;
}

int MsUntilNextExpiry() {
    int strangers = MsUntilStrangersExpire();
    if (g_wakeBy != 0) {
        long long left = g_wakeBy - control::NowMs();
        if (left <= 0) {
            // A due request is used up here, so it causes one turn and not a busy loop.
            g_wakeBy = 0;
            return 0;
        }
        strangers =
            strangers < 0 ? static_cast<int>(left) : std::min(strangers, static_cast<int>(left));
    }
    if (g_waits.empty()) return strangers;
    long long first = g_waits.begin()->second.deadline;
    for (const auto& [id, wait] : g_waits) first = std::min(first, wait.deadline);
    // An overdue wait gives 0, since a negative time would read as none waiting. With no
    // strangers, a wake in 300 ms and a reply due in 4200 ms, the result is 300.
    int replies = static_cast<int>(std::max(0LL, first - control::NowMs()));
    return strangers < 0 ? replies : std::min(strangers, replies);
}

void SendQueuedInput() {
    for (auto& [pid, c] : Clients()) Send(*c);
}

}  // namespace sim::devserver
