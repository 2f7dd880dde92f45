// Which process owns the device's screen: the one holding a write lock
// (fcntl) on run/display.lock. The kernel names the holder to whoever asks
// (F_GETLK) and lets go when it dies, so the owner is found without taking
// any lock, which would make a claim at that moment fail, and without a file
// that names it, which a full disk could leave naming a dead process.
//
// A process's fcntl locks on a file go as soon as it closes any descriptor of
// that file: the owner therefore never opens the file again.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "control/control.h"
#include "control/fd.h"
#include "core/device.h"
#include "core/files.h"
#include "core/program.h"

namespace sim::control {
namespace {

constexpr const char* kLockName = "display.lock";
// Named the owner in earlier versions; removed by each new owner.
constexpr const char* kOldPidName = "display.pid";

// Between a failed claim and the look at the holder the holder may have ended;
// a few tries settle it.
constexpr int kClaimTries = 50;

struct Claim {
    UniqueFd lock;
    pid_t owner = 0;
    std::filesystem::path run;  // the device it was made on
};

Claim& OurClaim() {
    static Claim claim;
    return claim;
}

bool OursOnThisDevice() {
    const Claim& claim = OurClaim();
    return claim.lock.Valid() && claim.owner == ::getpid() && claim.run == device::RunDirectory();
}

struct flock WholeFile(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 0;
    return range;
}

bool TryLock(int fd) {
    struct flock range = WholeFile(F_WRLCK);
    return ::fcntl(fd, F_SETLK, &range) == 0;
}

// The process holding the lock, 0 when none does (or when the one holding it
// is not a process of ours that the kernel can name).
pid_t Holder(int fd) {
    struct flock range = WholeFile(F_WRLCK);
    if (::fcntl(fd, F_GETLK, &range) != 0 || range.l_type == F_UNLCK) return 0;
    return range.l_pid > 0 ? range.l_pid : 0;
}

}  // namespace

bool ClaimDisplay() {
    if (OursOnThisDevice()) return true;
    int dir = RunDirectoryFd();
    if (dir < 0) return false;
    UniqueFd fd = files::OpenBeneath(dir, kLockName, O_RDWR | O_CREAT | O_NONBLOCK);
    if (!fd.Valid()) return false;
    for (int attempt = 0; attempt < kClaimTries; ++attempt) {
        if (TryLock(fd.Get())) {
            ::unlinkat(dir, kOldPidName, 0);
            Claim& claim = OurClaim();
            claim.lock = std::move(fd);
            claim.owner = ::getpid();
            claim.run = device::RunDirectory();
            return true;
        }
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
        if (Holder(fd.Get()) != 0) return false;
    }
    return false;
}

bool DisplayLockUsable() {
    if (OursOnThisDevice()) return true;
    int dir = RunDirectoryFd();
    if (dir < 0) return false;
    UniqueFd fd = files::OpenBeneath(dir, kLockName, O_RDWR | O_CREAT | O_NONBLOCK);
    if (fd.Valid()) return true;
    if (errno != ELOOP) {
        std::fprintf(stderr, "%s: %s: cannot be opened (%s)\n", ProgramName(),
                     (device::RunDirectory() / kLockName).c_str(), std::strerror(errno));
    }
    return false;
}

pid_t DisplayOwner() {
    if (OursOnThisDevice()) return ::getpid();
    int dir = RunDirectoryFd();
    if (dir < 0) return 0;
    UniqueFd fd = files::OpenBeneath(dir, kLockName, O_RDONLY | O_NONBLOCK);
    if (!fd.Valid()) return 0;
    return Holder(fd.Get());
}

}  // namespace sim::control
