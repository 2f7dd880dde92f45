// The wave state file's system layer on the simulated device: every name is
// opened beneath the home's descriptor, following no link, and the lock is
// an open file description's lock on the lock file's first byte.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "core/device.h"
#include "core/files.h"
#include "core/program.h"
#include "core/unique_fd.h"
#include "wave_file.h"

namespace sim::wave::file {

struct Folder {
    std::filesystem::path path;
    UniqueFd fd;
    // The lock file, opened once by the process that locks it: a forked
    // child opens its own, as an inherited description would share the
    // parent's lock. One description does not keep a process's threads
    // apart, so they take turns; a turn is waited for as the lock is.
    mutable std::timed_mutex lockTurn;
    // Mutable, since Lock gets the folder as const yet opens the file here; it reads and changes
    // these three only while it has lockTurn.
    mutable UniqueFd lockFile;
    mutable std::string lockName;
    mutable pid_t lockOpener = 0;
};

namespace {

// A call may move fewer bytes than asked, so each goes on from `done`: if 60 of 100 arrive, the
// next asks for 40 at offset 60. End of file before `size` counts as failure.
bool ReadWhole(int fd, void* bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n =
            ::pread(fd, static_cast<char*>(bytes) + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool WriteWhole(int fd, const void* bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(fd, static_cast<const char*>(bytes) + done, size - done,
                             static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// posix_fallocate returns its error instead of setting errno, so the result itself is compared
// with EINTR and passed on.
int Reserve(int fd, size_t size) {
    int rc;
    do {
        rc = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
    } while (rc == EINTR);
    return rc;
}

// Tries once without waiting; the byte need not exist, so an empty lock file will do. The braces
// also zero l_pid, which must be 0 for open file description locks.
bool SetFirstByteLock(int fd, short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

}  // namespace

Folder* OpenFolder(const std::filesystem::path& home) {
    // A copy of the home's descriptor: the device may open another home meanwhile.
    auto* folder = new Folder;
    folder->path = home;
    folder->fd = UniqueFd(::fcntl(device::HomeFd(), F_DUPFD_CLOEXEC, 0));
    return folder;
}

void CloseFolder(Folder* folder) {
    delete folder;
}

std::filesystem::path PathOf(const Folder& folder, const char* name) {
    return folder.path / name;
}

// O_NONBLOCK keeps the open from hanging on a FIFO that has no writer. Type and size are asked of
// the open descriptor, not of the name, so they belong to the file that is read even if the name
// is replaced meanwhile.
Found ReadPlain(const Folder& folder, const char* name, void* bytes, size_t size, int* error) {
    UniqueFd fd =
        files::OpenBeneath(folder.fd.Get(), name, O_RDONLY | O_NONBLOCK, 0, files::OnLink::Quiet);
    if (!fd.Valid()) {
        *error = errno;
        if (errno == ENOENT) return Found::Missing;
        return errno == ELOOP ? Found::Link : Found::Failed;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return *error = errno, Found::Failed;
    if (!S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(size)) return Found::Damaged;
    if (!ReadWhole(fd.Get(), bytes, size)) return *error = errno ? errno : EIO, Found::Failed;
    return Found::Read;
}

std::string SetAside(const Folder& folder, const char* name, int* error) {
    return files::SetAside(folder.fd.Get(), name, error);
}

int CreateWhole(const Folder& folder, const char* name, const void* bytes, size_t size) {
    files::Replaced made = files::ReplaceFile(folder.fd.Get(), name, 0600, [&](int fd) {
        if (int reserved = Reserve(fd, size)) return reserved;
        return WriteWhole(fd, bytes, size) ? 0 : (errno ? errno : EIO);
    });
    return made.error;
}

void* MapShared(const Folder& folder, const char* name, size_t size, int* error) {
    UniqueFd fd = files::OpenBeneath(folder.fd.Get(), name, O_RDWR, 0, files::OnLink::Quiet);
    *error = fd.Valid() ? Reserve(fd.Get(), size) : errno;
    if (*error != 0) return nullptr;
    // A writable shared mapping needs a descriptor open for reading and writing, hence O_RDWR
    // above. The mapping stays valid after that descriptor is closed.
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0);
    if (memory != MAP_FAILED) return memory;
    *error = errno;
    return nullptr;
}

Lock::Lock(const Folder& folder, const char* name) : handle_(-1) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // The same deadline covers this wait and the one for the file lock. A turn not had in time
    // leaves `folder_` null, so the destructor gives nothing back, and error 0, as when another
    // process holds the lock.
    if (!folder.lockTurn.try_lock_until(deadline)) return;
    folder_ = &folder;
    if (!folder.lockFile.Valid() || folder.lockOpener != ::getpid() || folder.lockName != name) {
        folder.lockFile = files::OpenBeneath(folder.fd.Get(), name, O_RDWR | O_CREAT | O_NONBLOCK,
                                             0600, files::OnLink::Quiet);
        folder.lockOpener = ::getpid();
        folder.lockName = name;
        if (!folder.lockFile.Valid()) {
            error_ = errno;
            return;
        }
    }
    const int fd = folder.lockFile.Get();
    handle_ = fd;
    auto pause = std::chrono::microseconds(20);
    while (!(held_ = SetFirstByteLock(fd, F_WRLCK))) {
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
            error_ = errno;
            break;
        }
        // Looked at only after a try, so the file lock is tried at least once even when the turn
        // used up the time. Pauses double from 20 microseconds up to 2560, then stay at 5000.
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
}

Lock::~Lock() {
    // The file lock goes before the turn: the next thread shares this description, so its own lock
    // would succeed at once and this unlock would then drop it. The lock file stays open, so
    // closing does not release it here.
    if (held_) SetFirstByteLock(static_cast<int>(handle_), F_UNLCK);
    if (folder_ != nullptr) folder_->lockTurn.unlock();
}

std::string Describe(int error) {
    return files::Describe(error);
}

void Warn(const std::string& message) {
    std::fprintf(stderr, "%s: warning: %s\n", sim::ProgramName(), message.c_str());
}

}  // namespace sim::wave::file
