// The calling side of the control channel: requests to other processes of
// the device, and the list of those processes.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "control/control.h"
#include "control/fd.h"
#include "frame.h"
#include "server.h"

namespace sim::control {
namespace {

bool FillAddress(pid_t pid, sockaddr_un* address) {
    return RunSocketAddress(SocketName(pid), address);
}

bool ServerIsOurUser(int fd) {
    return PeerOfOurUser(fd) != 0;
}

// `failure` is set before anything is tried, so each early return already has its reason. It is
// set on success too, so callers read it only when the descriptor is invalid.
UniqueFd Connect(pid_t pid, int timeoutMs, CallResult* failure) {
    *failure = CallResult::Unreachable;
    sockaddr_un address;
    if (pid <= 0 || !FillAddress(pid, &address)) return {};
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) return {};
    // A peer whose backlog is full makes connect wait; bound that wait.
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    int rc;
    do {
        rc = ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // This is how connect reports that the send timeout ran out; other errors leave the result
        // at Unreachable.
        if (errno == EAGAIN || errno == EINPROGRESS) *failure = CallResult::TimedOut;
        return {};
    }
    // Checked before a single byte of the request is sent; a peer that does not pass counts as
    // unreachable.
    if (!ServerIsOurUser(fd.Get())) return {};
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) | O_NONBLOCK);
    // The descriptor is non-blocking from here on, so SendAll and ReceiveReply get EAGAIN instead
    // of blocking and do their waiting in WaitFor, which knows the deadline.
    return fd;
}

// Waits until `fd` is ready for `events` or the deadline passes; meanwhile
// this process's own requests go on being served.
bool WaitFor(int fd, short events, long long deadline) {
    long long remaining = deadline - NowMs();
    if (remaining <= 0) return false;
    // Two processes that call each other would otherwise both sit waiting for a reply until their
    // deadlines, neither serving the other's request.
    if (events == POLLIN && ServerActive()) {
        bool woke = false;
        Pump(static_cast<int>(remaining), {fd}, &woke);
        return true;  // woken or not, the caller looks again
    }
    pollfd entry{fd, events, 0};
    ::poll(&entry, 1, static_cast<int>(remaining));
    // True does not promise that `fd` is ready, only that time was left; the caller repeats its
    // send or recv and comes back here on EAGAIN.
    return true;
}

// Replied here means only that all bytes were handed to the socket; the callers then go on to
// ReceiveReply.
CallResult SendAll(int fd, const std::string& bytes, long long deadline) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a peer that has gone into an EPIPE error, reported as Closed, where
        // SIGPIPE would by default end this process.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n >= 0) {
            sent += static_cast<size_t>(n);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitFor(fd, POLLOUT, deadline)) return CallResult::TimedOut;
        } else if (errno != EINTR) {
            return CallResult::Closed;
        }
    }
    return CallResult::Replied;
}

// Reads the reply's header, then the whole frame straight into a buffer of
// its size (bounded before it is made), however long the reply.
CallResult ReceiveReply(int fd, Reply* reply, long long deadline) {
    char header[kFrameHeader];
    std::string payload;
    size_t got = 0;
    for (;;) {
        bool inHeader = got < kFrameHeader;
        char* into = inHeader ? header + got : payload.data() + (got - kFrameHeader);
        size_t want = inHeader ? kFrameHeader - got : payload.size() - (got - kFrameHeader);
        ssize_t n = want == 0 ? 0 : ::recv(fd, into, want, 0);
        if (n > 0 || want == 0) {
            got += static_cast<size_t>(n);
            if (got == kFrameHeader && inHeader) {
                uint32_t size = 0;
                for (size_t i = 0; i < kFrameHeader; ++i) {
                    size |= uint32_t{static_cast<unsigned char>(header[i])} << (8 * i);
                }
                if (size > kMaxFrame) return CallResult::Closed;
                payload.resize(size);
            }
            if (got < kFrameHeader || got - kFrameHeader < payload.size()) continue;
            std::optional<Reply> decoded = DecodeReply(payload);
            if (!decoded) return CallResult::Closed;
            if (reply != nullptr) *reply = std::move(*decoded);
            return CallResult::Replied;
        } else if (n == 0) {
            return CallResult::Closed;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitFor(fd, POLLIN, deadline)) return CallResult::TimedOut;
        } else if (errno != EINTR) {
            return CallResult::Closed;
        }
    }
}

// Whether a process listens on the socket; a socket nobody listens on whose
// process has ended is removed on the way.
bool Listening(pid_t pid) {
    sockaddr_un address;
    if (!FillAddress(pid, &address)) return false;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.Valid()) return false;
    if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        return true;
    }
    if (errno == EAGAIN) return true;  // alive, only busy
    // A failed connect alone does not prove the socket stale, since a live process may have bound
    // it and not yet be listening. So the file goes only when the process has ended.
    if (!ProcessAlive(pid)) ::unlinkat(RunDirectoryFd(), SocketName(pid).c_str(), 0);
    return false;
}

// The identifiers of every socket in the run directory.
std::vector<pid_t> SocketOwners() {
    std::vector<pid_t> owners;
    int dir = RunDirectoryFd();
    if (dir < 0) return owners;
    // closedir closes the descriptor its stream was made from, so the listing opens one of its own
    // and `dir` stays usable.
    int listing = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return owners;
    DIR* stream = ::fdopendir(listing);
    if (stream == nullptr) {
        ::close(listing);
        return owners;
    }
    while (dirent* entry = ::readdir(stream)) {
        const char* name = entry->d_name;
        size_t digits = std::strspn(name, "0123456789");
        // At most nine digits keep the number within a 32-bit pid_t. "1234.sock" gives 1234, while
        // "x12.sock" and "12.sock.tmp" are passed over.
        if (digits == 0 || digits > 9 || std::strcmp(name + digits, ".sock") != 0) continue;
        owners.push_back(static_cast<pid_t>(std::atol(name)));
    }
    ::closedir(stream);
    return owners;
}

}  // namespace

void RemoveStaleSockets() {
    for (pid_t pid : SocketOwners()) {
        // Called for its side effect of unlinking dead sockets; the answer is not needed.
        if (pid != ::getpid()) Listening(pid);
    }
}

// Uses one connection for one request. The deadline is taken before connecting, so time spent
// there is no longer available for sending and receiving.
CallResult Exchange(pid_t pid, const Request& request, Reply* reply, int timeoutMs) {
    long long deadline = NowMs() + std::max(timeoutMs, 0);
    CallResult result;
    // At least 1 ms, because a send timeout of zero would mean no limit at all.
    UniqueFd fd = Connect(pid, std::max(timeoutMs, 1), &result);
    if (!fd.Valid()) return result;
    result = SendAll(fd.Get(), EncodeRequest(request), deadline);
    if (result != CallResult::Replied) return result;
    return ReceiveReply(fd.Get(), reply, deadline);
}

Channel::Channel() = default;
Channel::~Channel() {
    if (fd_ >= 0) ::close(fd_);
}
Channel::Channel(Channel&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      pid_(std::exchange(other.pid_, 0)),
      lastUsed_(other.lastUsed_) {}
Channel& Channel::operator=(Channel&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        pid_ = std::exchange(other.pid_, 0);
        lastUsed_ = other.lastUsed_;
    }
    return *this;
}

bool Channel::Open(pid_t pid, int timeoutMs) {
    CallResult failure;
    UniqueFd fd = Connect(pid, std::max(timeoutMs, 1), &failure);
    if (!fd.Valid()) return false;
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd.Release();
    pid_ = pid;
    lastUsed_ = NowMs();
    return true;
}

bool Channel::IsOpen() const {
    return fd_ >= 0;
}

CallResult Channel::Exchange(const Request& request, Reply* reply, int timeoutMs) {
    if (fd_ < 0) return CallResult::Unreachable;
    // The serving process may have closed it as silent meanwhile (a margin
    // for the clocks of two processes).
    constexpr int kMarginMs = 200;
    if (NowMs() - lastUsed_ >= kSilentConnectionMs - kMarginMs && !Open(pid_, timeoutMs)) {
        return CallResult::Unreachable;
    }
    long long deadline = NowMs() + std::max(timeoutMs, 0);
    CallResult result = SendAll(fd_, EncodeRequest(request), deadline);
    if (result == CallResult::Replied) result = ReceiveReply(fd_, reply, deadline);
    lastUsed_ = NowMs();
    if (result != CallResult::Replied) {
        // What is left on the connection can no longer be matched to a request.
        ::close(fd_);
        fd_ = -1;
    }
    return result;
}

bool Call(pid_t pid, const Request& request, Reply* reply, int timeoutMs) {
    return Exchange(pid, request, reply, timeoutMs) == CallResult::Replied;
}

std::vector<pid_t> Peers() {
    std::vector<pid_t> peers;
    for (pid_t pid : SocketOwners()) {
        // Asking each process also clears away the sockets of those that have ended.
        if (pid != ::getpid() && Listening(pid)) peers.push_back(pid);
    }
    return peers;
}

}  // namespace sim::control
