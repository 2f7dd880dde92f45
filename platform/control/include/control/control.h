// How the processes of one device, and mirelo-device, reach each other.
//
// Every process of a device listens on a private socket in the device's
// run directory. A request is a list of words (and an optional binary blob);
// a reply carries a status (0 done, 1 failed, 2 bad arguments), a text and an
// optional blob. Requests are served on the process's own user-interface
// thread, from inside its message waits (Pump), as Windows serves messages
// sent from another thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim::control {

struct Request {
    std::vector<std::string> words;  // words[0] is the verb
    std::string blob;
};

struct Reply {
    int status = 0;
    std::string text;
    std::string blob;
};

using PendingId = uint64_t;
using Handler = std::function<void(const Request& request, PendingId pending)>;

// Starts listening; called once when the process starts. The built-in verbs
// "ping" and "module-path" are served from then on. Requests are served only
// on the thread that calls Pump; none of these functions is thread-safe.
void StartServer();
// Stops listening, drops every connection and removes the socket. It runs
// on every way out of the process: at exit, in TerminateProcess, when the
// device powers off; the socket of a killed process is removed by the
// device's server when the process's session closes, or by the next process
// of the device that comes across it.
void StopServer();
// Removes the socket of another process of the device, which has ended.
void RemoveSocketOf(pid_t pid);

// A handler answers with Complete, at once or later (the connection stays
// open meanwhile), or with CompleteWhenIdle, which replies the next time the
// process waits with nothing left to do (FlushIdle).
void RegisterHandler(const std::string& verb, Handler handler);
void Complete(PendingId pending, Reply reply);
void CompleteWhenIdle(PendingId pending, Reply reply);

// Called by a message loop each time it is about to wait with an empty queue
// and no paint pending: the replies held for that moment go out.
void FlushIdle();

// Serves control connections for up to timeoutMs (-1: until one request has
// been served). Extra descriptors may be watched; `wake` reports whether one
// of them became readable. Returns early, as soon as a request has been
// handed to its handler or an extra descriptor is readable, so that the
// caller can look at what the handler posted.
void Pump(int timeoutMs, const std::vector<int>& extraFds = {}, bool* wake = nullptr);

// A blocking request to another process of the device. While it waits, the
// caller keeps serving its own control connections (as a thread blocked in a
// cross-thread SendMessage handles the messages sent to it), so two
// processes calling each other do not lock up; handlers may therefore run
// inside Call.
bool Call(pid_t pid, const Request& request, Reply* reply, int timeoutMs = 1000);

// Call, telling apart why no reply came: nobody listens for that process on
// this device, the peer closed the connection before replying (it ended
// while handling, say), or the time ran out.
enum class CallResult { Replied, Unreachable, Closed, TimedOut };
CallResult Exchange(pid_t pid, const Request& request, Reply* reply, int timeoutMs = 1000);

// A connection that asks nothing for this long after it was made or last
// answered is closed by the serving process, so that silent connections
// hold no place for long.
constexpr int kSilentConnectionMs = 1000;

// A kept-open connection to one process of the device, for a caller that
// sends it requests one after another (a drag's steps): each costs one
// round trip, no connection of its own. One left idle for as long as the
// serving process keeps a silent connection is made again before the next
// request.
class Channel {
  public:
    Channel();
    ~Channel();
    Channel(Channel&&) noexcept;
    Channel& operator=(Channel&&) noexcept;
    // Connects to the process; false when nobody listens for it.
    bool Open(pid_t pid, int timeoutMs = 1000);
    bool IsOpen() const;
    pid_t Peer() const { return pid_; }
    CallResult Exchange(const Request& request, Reply* reply, int timeoutMs = 1000);

  private:
    int fd_ = -1;
    pid_t pid_ = 0;
    long long lastUsed_ = 0;  // when it was made or last answered
};

// Live processes of this device (this one excluded) and the one that owns
// the screen (0 when none does).
std::vector<pid_t> Peers();
pid_t DisplayOwner();

// The screen of this device belongs to the calling process from now on,
// until it ends. Returns false when another live process owns it already.
bool ClaimDisplay();

// The socket `name` in the folder `dir`, bound by the calling process, is
// removed when a signal ends it (SIGTERM, SIGINT, SIGHUP, unless the program
// handles them itself).
void RemoveOnSignal(int dir, const char* name);

// Whether the screen's lock file can be opened (made when missing). One that
// cannot, a planted link among them, is said once on standard error: no
// process of the device could ever show the screen.
bool DisplayLockUsable();

}  // namespace sim::control
