// Which process owns the device's screen: the one holding an exclusive flock
// on run/display.lock, whose identifier is in run/display.pid.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "control/control.h"
#include "control/fd.h"
#include "core/device.h"

namespace sim::control {
namespace {

constexpr const char* kLockName = "display.lock";
constexpr const char* kPidName = "display.pid";

struct Claim {
    UniqueFd lock;
    pid_t owner = 0;
    std::filesystem::path run;  // the device it was made on
};

Claim& OurClaim() {
    static Claim claim;
    return claim;
}

// Written under a temporary name and renamed, so readers never see half.
bool WriteOwner(int dir, pid_t pid) {
    std::string temporary = std::string(kPidName) + "." + std::to_string(pid);
    UniqueFd fd(::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd.Valid()) return false;
    std::string text = std::to_string(pid) + "\n";
    bool written = ::write(fd.Get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
    fd.Reset();
    return written && ::renameat(dir, temporary.c_str(), dir, kPidName) == 0;
}

pid_t ReadOwner(int dir) {
    UniqueFd fd(::openat(dir, kPidName, O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) return 0;
    char text[32] = {};
    ssize_t n = ::read(fd.Get(), text, sizeof text - 1);
    return n > 0 ? static_cast<pid_t>(std::atol(text)) : 0;
}

}  // namespace

bool ClaimDisplay() {
    Claim& claim = OurClaim();
    if (claim.lock.Valid() && claim.owner == ::getpid() && claim.run == device::RunDirectory()) {
        return true;
    }
    int dir = RunDirectoryFd();
    if (dir < 0) return false;
    UniqueFd fd(::openat(dir, kLockName, O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.Valid() || ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return false;
    WriteOwner(dir, ::getpid());
    claim.lock = std::move(fd);
    claim.owner = ::getpid();
    claim.run = device::RunDirectory();
    return true;
}

pid_t DisplayOwner() {
    int dir = RunDirectoryFd();
    if (dir < 0) return 0;
    UniqueFd fd(::openat(dir, kLockName, O_RDONLY | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.Valid()) return 0;
    // A new owner may hold the lock a moment before its identifier is written.
    long long deadline = NowMs() + 500;
    for (;;) {
        if (::flock(fd.Get(), LOCK_SH | LOCK_NB) == 0) return 0;  // nobody holds it
        pid_t owner = ReadOwner(dir);
        if (ProcessAlive(owner)) return owner;
        if (NowMs() >= deadline) return 0;
        ::usleep(2000);
    }
}

}  // namespace sim::control
