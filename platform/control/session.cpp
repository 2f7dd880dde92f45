#include "control/session.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/device.h"
#include "core/files.h"
#include "core/path_text.h"
#include "core/program.h"

namespace sim::control {
namespace {

constexpr const char* kSocketName = "screen.sock";
constexpr const char* kStartLockName = "screen-start.lock";
// Room for a burst of messages while the server is busy with one request.
constexpr int kSendBuffer = 1 << 20;
constexpr size_t kMaxPendingDescriptors = 16;
// How long a program waits for the start lock, and for a server whose
// backlog is full, before it gives up with a line that says so.
constexpr int kStartLockWaitMs = 3000;
constexpr int kBusyServerWaitMs = 3000;

bool ServerAddress(sockaddr_un* address) {
    return RunSocketAddress(kSocketName, address);
}

bool SameUser(int fd) {
    return PeerOfOurUser(fd) != 0;
}

}  // namespace

Session::Session() : in_(std::make_unique<FrameBuffer>(kMaxSessionPayload)) {}
Session::Session(UniqueFd fd)
    : fd_(std::move(fd)), in_(std::make_unique<FrameBuffer>(kMaxSessionPayload)) {}
// A moved-from Session has lost its frame buffer, so Next and Held must not be called on it until
// it is assigned again.
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;
Session::~Session() = default;

// One sendmsg, which may take only part of the bytes; the callers loop. A negative `passed` sends
// no descriptor. MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that
// could end the process.
ssize_t SendPart(int fd, std::string_view bytes, int passed, int flags) {
    iovec part{const_cast<char*>(bytes.data()), bytes.size()};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (passed >= 0) {
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        cmsghdr* entry = CMSG_FIRSTHDR(&header);
        entry->cmsg_level = SOL_SOCKET;
        entry->cmsg_type = SCM_RIGHTS;
        entry->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(entry), &passed, sizeof(int));
    }
    return ::sendmsg(fd, &header, MSG_NOSIGNAL | flags);
}

// Writes straight to the socket without looking at out_, so a backlog left by Post must be flushed
// first, or this frame would land in the middle of another.
bool Session::Send(std::string_view frame, int passed) {
    if (!fd_.Valid()) return false;
    size_t sent = 0;
    while (sent < frame.size()) {
        // The descriptor goes with the first part only; repeating it after a partial write would
        // hand the peer a second copy.
        ssize_t n = SendPart(fd_.Get(), frame.substr(sent), sent == 0 ? passed : -1, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

// True means the frame was queued, not that it has left: Flush must be called again while bytes
// remain. False means that the backlog is full, with nothing of this frame queued, or that the
// socket failed.
bool Session::Post(std::string_view frame) {
    if (!fd_.Valid()) return false;
    if (sent_ == out_.size()) {
        out_.clear();
        sent_ = 0;
    }
    // Only unsent bytes count against the limit: with 1000 bytes in out_ and 400 of them sent, a
    // frame of 50 is weighed as 650.
    if (out_.size() - sent_ + frame.size() > kMaxSessionBacklog) return false;
    out_.append(frame);
    return Flush();
}

bool Session::Flush() {
    while (sent_ < out_.size()) {
        ssize_t n = SendPart(fd_.Get(), std::string_view(out_).substr(sent_), -1, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A full socket is no failure; sent_ keeps the place where the next Flush goes on.
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        sent_ += static_cast<size_t>(n);
    }
    out_.clear();
    sent_ = 0;
    return true;
}

// Reads at most `budget` bytes, so that one busy peer cannot hold the caller. False means the
// session is over, by end of stream, error or broken framing; true may also mean that nothing was
// there to read.
bool Session::Receive(size_t budget) {
    if (!fd_.Valid()) return false;
    while (budget > 0) {
        size_t room = std::min({budget, in_->Room(), size_t{64} << 10});
        if (room == 0) return true;  // a whole frame waits to be taken first
        char* into = in_->Reserve(room);
        iovec part{into, room};
        msghdr header{};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        ssize_t n = ::recvmsg(fd_.Get(), &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        in_->Commit(n > 0 ? static_cast<size_t>(n) : 0);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        for (cmsghdr* entry = CMSG_FIRSTHDR(&header); entry != nullptr;
             entry = CMSG_NXTHDR(&header, entry)) {
            if (entry->cmsg_level != SOL_SOCKET || entry->cmsg_type != SCM_RIGHTS) continue;
            // The entry's length includes its header: on a 64-bit system two descriptors give 24
            // bytes, less 16 of header, divided by 4, which is 2.
            size_t count = (entry->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(entry) + i * sizeof(int), sizeof(int));
                UniqueFd received(fd);
                // A peer that sends descriptors nobody asked for gets them closed.
                if (descriptors_.size() < kMaxPendingDescriptors) {
                    descriptors_.push_back(std::move(received));
                }
            }
        }
        if (n == 0) return false;
        if (in_->Broken()) return false;
        budget -= static_cast<size_t>(n);
    }
    return true;
}

std::optional<std::string_view> Session::Next() {
    return in_->Next();
}

size_t Session::Held() const {
    return in_->Held();
}

// Descriptors come out in order of arrival and are not tied to frames, so the caller must take one
// for each message that brings one. An empty queue gives an invalid descriptor.
UniqueFd Session::TakeDescriptor() {
    if (descriptors_.empty()) return {};
    UniqueFd fd = std::move(descriptors_.front());
    descriptors_.pop_front();
    return fd;
}

UniqueFd LockServerStart(bool wait, bool* unusable) {
    int dir = RunDirectoryFd();
    UniqueFd fd = dir < 0 ? UniqueFd{} : files::OpenBeneath(dir, kStartLockName, O_RDWR | O_CREAT);
    if (unusable != nullptr) *unusable = !fd.Valid();
    if (!fd.Valid()) return {};
    // The lock is held only while a program connects or starts the server:
    // one held for longer is held by a process that keeps it.
    long long deadline = NowMs() + kStartLockWaitMs;
    for (;;) {
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) return fd;
        if (errno != EWOULDBLOCK && errno != EINTR) return {};
        if (!wait) return {};
        if (NowMs() >= deadline) {
            errno = EWOULDBLOCK;  // what the caller tells: the lock is held
            return {};
        }
        ::usleep(2000);
    }
}

namespace {

enum class Reached { Server, Busy, Nobody };

// One connection to the server's socket, never waiting: a server whose
// backlog is full is Busy. Only a socket is connected to: a link planted at
// its name is not followed, and counts as nobody there.
Reached Connect(UniqueFd* connected) {
    sockaddr_un address;
    if (!ServerAddress(&address)) return Reached::Nobody;
    struct stat info {};
    if (::fstatat(RunDirectoryFd(), kSocketName, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return Reached::Nobody;
    }
    if (!S_ISSOCK(info.st_mode)) {
        // A link is replaced by the new server's socket; anything else there
        // keeps the server from starting, which the caller tells.
        if (S_ISLNK(info.st_mode)) {
            std::fprintf(stderr, "%s: %s: not a socket; not followed\n", ProgramName(),
                         device::PathForPeople(device::RunDirectory() / kSocketName).c_str());
        }
        return Reached::Nobody;
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.Valid()) return Reached::Nobody;
    int rc;
    do {
        rc = ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return errno == EAGAIN ? Reached::Busy : Reached::Nobody;
    if (!SameUser(fd.Get())) return Reached::Nobody;
    // The program's side waits for room as it sends, blocking nobody else.
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
    *connected = std::move(fd);
    return Reached::Server;
}

UniqueFd Listen() {
    sockaddr_un address;
    if (!ServerAddress(&address)) return {};
    UnlinkServerSocket();  // left by a server that was killed, or planted
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.Valid() ||
        ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.Get(), 64) != 0) {
        return {};  // errno says why, for the caller to tell
    }
    return fd;
}

// In the forked child: the server runs detached (a session of its own, no
// terminal, its parent gone at once), so that it outlives its starter; it
// keeps none of its starter's descriptors but the listening socket.
[[noreturn]] void RunDetached(ServerMain runServer, UniqueFd lock, UniqueFd client,
                              UniqueFd listener) {
    ::setsid();
    // The middle process exits so that the starter can reap it quickly. The server, no longer a
    // session leader, cannot gain a controlling terminal by opening one.
    if (::fork() != 0) ::_exit(0);
    // A kept copy of the lock would block other starters for as long as the server runs, and a
    // kept copy of the client end would hide the starter's hang-up from it.
    lock.Reset();
    client.Reset();
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    // If the starter had 0, 1 or 2 closed, `null` may itself be one of them and must stay open.
    if (null > 2) ::close(null);
    ::_exit(runServer(listener.Release()));
}

// The child that starts the server ends at once (RunDetached). It is taken
// back at the program's next waits, which watch its descriptor, instead of
// being waited for here: the program goes on while it forks the server.
pid_t g_starter = 0;
// Set and cleared together with g_starter; readable once that child has ended.
UniqueFd g_starterEnded;

// False where the kernel gives no pidfd; JoinServer then waits for the child itself.
bool WatchStarter(pid_t child) {
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (fd < 0) return false;
    g_starter = child;
    g_starterEnded.Reset(fd);
    return true;
}

}  // namespace

int ServerStarterFd() {
    return g_starterEnded.Valid() ? g_starterEnded.Get() : -1;
}

// Blocks until the child has ended, so it is best called once ServerStarterFd is readable. Does
// nothing when no child is pending.
void TakeBackServerStarter() {
    if (g_starter == 0) return;
    while (::waitpid(g_starter, nullptr, 0) < 0 && errno == EINTR) {
    }
    g_starter = 0;
    g_starterEnded.Reset();
}

UniqueFd JoinServer(ServerMain runServer, bool* started) {
    if (started != nullptr) *started = false;
    // A server too busy to take the connection now is tried again, outside
    // the lock, for a while.
    long long deadline = NowMs() + kBusyServerWaitMs;
    UniqueFd lock;
    for (;;) {
        lock = LockServerStart(true);
        if (!lock.Valid()) return {};
        UniqueFd fd;
        Reached reached = Connect(&fd);
        if (reached == Reached::Server) return fd;
        if (reached == Reached::Nobody) break;
        lock.Reset();
        if (NowMs() >= deadline) {
            errno = EAGAIN;  // what the caller tells: the server takes no connection
            return {};
        }
        ::usleep(5000);
    }
    UniqueFd listener = Listen();
    UniqueFd fd;
    if (!listener.Valid() || Connect(&fd) != Reached::Server) return {};
    pid_t child = ::fork();
    if (child < 0) return {};
    if (child == 0) RunDetached(runServer, std::move(lock), std::move(fd), std::move(listener));
    if (!WatchStarter(child)) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (started != nullptr) *started = true;
    return fd;
}

// RemoveOnSignal records the calling process as the owner, so this must run in the server itself,
// after the forks.
void RemoveServerSocketOnSignal() {
    RemoveOnSignal(RunDirectoryFd(), kSocketName);
}

void UnlinkServerSocket() {
    int dir = RunDirectoryFd();
    if (dir >= 0) ::unlinkat(dir, kSocketName, 0);
}

}  // namespace sim::control
