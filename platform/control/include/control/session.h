// The device server's channel: one stream socket per program, from the
// program to the server, carrying messages (a request's words and blob, no
// reply) and the descriptors of shared memory passed along with them.
//
// The server listens on run/screen.sock. It is found, and started when it is
// missing, only under the exclusive lock run/screen-start.lock, which the
// server takes too before it decides to end: a program either reaches a
// server that stays or starts the next one, never one that is going.
#pragma once

#include <deque>
#include <memory>
#include <optional>

#include "control/control.h"
#include "control/fd.h"

namespace sim::control {

class FrameBuffer;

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

    // Sends one message whole, with `passed` (when valid) travelling along.
    bool Send(const Request& message, int passed = -1);
    // Reads what has arrived without waiting; false once the peer has gone
    // or sent what cannot be followed.
    bool Receive();
    // The next whole message received, if any.
    std::optional<Request> Next();
    // The oldest descriptor received and not yet taken (invalid when none).
    UniqueFd TakeDescriptor();

  private:
    UniqueFd fd_;
    std::unique_ptr<FrameBuffer> in_;
    std::deque<UniqueFd> descriptors_;
};

// What a started server runs on its listening socket: its exit code.
using ServerMain = int (*)(int listenerFd);

// A connection to the device's server. When the device has none, the
// caller binds the server's socket, connects to it and starts the server,
// all under the start lock: its connection waits in the socket's backlog
// until the server takes it, and nobody waits for the server to come up. The
// server is this process forked (detached, its descriptors left behind), so
// it must be called while the process has one thread: main() calls it first
// thing. Invalid when the run directory is unusable.
UniqueFd JoinServer(ServerMain runServer);

// The exclusive lock under which the server is found or started; with
// `wait` false, an invalid descriptor when another process holds it. Invalid
// too, with `unusable` set, when the device's run directory has gone.
UniqueFd LockServerStart(bool wait, bool* unusable = nullptr);
// Stops anyone from finding the server: its socket is removed.
void UnlinkServerSocket();

}  // namespace sim::control
