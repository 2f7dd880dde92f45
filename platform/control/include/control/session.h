// The device server's channel: one stream socket per program, kept open for
// the program's life, carrying framed messages both ways (their layout is
// the session protocol's, platform/protocol) and the descriptors of shared
// memory passed along with them.
//
// The server listens on run/screen.sock. It is found, and started when it is
// missing, only under the exclusive lock run/screen-start.lock, which the
// server takes too before it decides to end: a program either reaches a
// server that stays or starts the next one, never one that is going.
#pragma once

#include <sys/types.h>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include <string_view>

#include "control/control.h"
#include "control/fd.h"
#include "control/frame_buffer.h"

namespace sim::control {

// The most one message of a session may carry.
constexpr size_t kMaxSessionPayload = 1u << 20;
// What the serving side lets wait unsent for one peer before it gives up on
// it: a peer that reads nothing while this much piles up is dropped.
constexpr size_t kMaxSessionBacklog = 1u << 20;

// One sendmsg of `bytes` on the socket `fd`, with the descriptor `passed`
// along unless it is negative; what sendmsg returns.
ssize_t SendPart(int fd, std::string_view bytes, int passed, int flags);

// One end of a session: whole frames (control/frame_buffer.h) out and in,
// and descriptors passed along with them.
class Session {
  public:
    Session();
    explicit Session(UniqueFd fd);
    Session(Session&&) noexcept;
    Session& operator=(Session&&) noexcept;
    ~Session();

    bool Open() const { return fd_.Valid(); }
    int Fd() const { return fd_.Get(); }
    void Close() { fd_.Reset(); }

    // Sends one frame whole, waiting for room as long as it takes, with
    // `passed` (when valid) travelling along: the calling side, which
    // blocks nobody but itself.
    bool Send(std::string_view frame, int passed = -1);
    // Queues one frame and sends what the socket takes now, never waiting:
    // the serving side. False once the peer has let more than
    // kMaxSessionBacklog pile up, or the connection broke.
    bool Post(std::string_view frame);
    // Sends more of what Post queued; false when the connection broke.
    bool Flush();
    bool WantsWrite() const { return sent_ < out_.size(); }

    // Reads at most `budget` bytes of what has arrived, without waiting, and
    // never more than one whole frame beyond what has not been taken; false
    // once the peer has gone or sent what cannot be followed.
    bool Receive(size_t budget = kMaxSessionPayload);
    // The next whole frame's payload received, in place: valid until the
    // next Receive.
    std::optional<std::string_view> Next();
    // The oldest descriptor received and not yet taken (invalid when none).
    UniqueFd TakeDescriptor();
    // Bytes received and not taken yet.
    size_t Held() const;

  private:
    UniqueFd fd_;
    std::unique_ptr<FrameBuffer> in_;
    std::deque<UniqueFd> descriptors_;
    std::string out_;
    size_t sent_ = 0;
};

// What a started server runs on its listening socket: its exit code.
using ServerMain = int (*)(int listenerFd);

// A connection to the device's server. When the device has none, the
// caller binds the server's socket, connects to it and starts the server,
// all under the start lock: its connection waits in the socket's backlog
// until the server takes it, and nobody waits for the server to come up. The
// server is this process forked (detached, its descriptors left behind), so
// it must be called while the process has one thread: main() calls it first
// thing. Invalid when the run directory is unusable; `started` tells whether
// this call started the server.
UniqueFd JoinServer(ServerMain runServer, bool* started = nullptr);

// The exclusive lock under which the server is found or started; with
// `wait` false, an invalid descriptor when another process holds it. Invalid
// too, with `unusable` set, when the device's run directory has gone.
UniqueFd LockServerStart(bool wait, bool* unusable = nullptr);
// Readable once the child that this process forked to start the server has
// ended (-1 when there is none to take back), and the call that takes it
// back; the waits of Pump watch it.
int ServerStarterFd();
void TakeBackServerStarter();
// The server's socket goes with the server when a signal ends it.
void RemoveServerSocketOnSignal();
// Stops anyone from finding the server: its socket is removed.
void UnlinkServerSocket();

}  // namespace sim::control
