// Small helpers over POSIX descriptors shared by the control channel and the
// kernel's named objects.
#pragma once

#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace sim::control {

// Owns one descriptor and closes it on destruction.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.fd_, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release() { return std::exchange(fd_, -1); }
    void Reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

// A descriptor of the device's run directory, opened once per home and kept
// for the life of the process (close-on-exec). -1 when the folder is unusable.
int RunDirectoryFd();

// A path that reaches `name` inside the run directory however long the home's
// path is: "/proc/self/fd/<run-dir fd>/<name>".
std::string RunPath(const std::string& name);

// The address of the socket `name` in the run directory, reached through
// RunPath; false when the run directory is unusable or the path does not fit.
bool RunSocketAddress(const std::string& name, sockaddr_un* address);

// The process at the other end of a connected socket when it runs as this
// user, or 0: a peer of another user is never served.
pid_t PeerOfOurUser(int fd);

// Whether a process with this identifier exists (of any user).
bool ProcessAlive(pid_t pid);

// Milliseconds on a monotonic clock.
long long NowMs();

}  // namespace sim::control
