// Input for the programs, queued in the server and sent one at a time: a
// program gets input N, handles it and says so, and only then gets N + 1.
// Stylus moves not sent yet are coalesced into the latest, so a program that
// stops reading makes its queue no longer. A reply that waits for input
// (mirelo-device returns once the program has handled it) is sent when its
// input has been handled, or fails once it has waited kAnswerMs: the server
// waits on no program, and a stopped one holds up nobody else.
#pragma once

#include <functional>
#include <string>

#include "clients.h"

namespace sim::devserver {

constexpr int kAnswerMs = 5000;
// Inputs that may wait for one program; more are refused.
constexpr size_t kMaxQueuedInputs = 256;

// With `awaited` false nothing waits for it: the server's own notices (the
// foreground moved, say) hold up no reply.
void QueueInput(Client& c, const protocol::Input& input, bool awaited = true);

// Called with `reply`, or with the failure that says which program did not
// answer `verb` in time, and the program's result of the last input handled.
using Completion = std::function<void(control::Reply reply, int32_t result)>;

// Completes once every input queued since the last such wait has been
// handled (at once when none was queued).
void AwaitHandled(Completion done, control::Reply reply, const std::string& verb);

// The reply to the request being served, sent as AwaitHandled completes.
// With `resultAsText` its text is the program's result of the last input.
void ReplyWhenHandled(control::PendingId pending, control::Reply reply, const std::string& verb,
                      bool resultAsText = false);

// Input that no reply claimed (the host window's own stylus and keys) is
// waited for by nobody: called once the host window's events are handled.
void ForgetUnclaimedInput();

void InputHandled(Client& c, uint32_t serial, int32_t result);
// A program that ends has handled its input: the replies waiting for it go.
void ProgramGone(Client& c);

// Fails the replies that have waited too long and closes the connections
// that did not say who they are in time; the time until the next of either
// (-1: none waits).
void ExpireWaits();
int MsUntilNextExpiry();
// The server takes a turn by then at the latest, whatever else happens.
void WakeBy(long long atMs);

}  // namespace sim::devserver
