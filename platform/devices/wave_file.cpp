#include "wave_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "core/files.h"
#include "core/program.h"

namespace sim::wave::file {
namespace {

namespace fs = std::filesystem;
using layout::Layout;

// Setting the file up takes a few system calls; one that holds its lock this
// long is stopped, or not one of ours, and is not waited for any longer.
constexpr auto kLongestWait = std::chrono::seconds(2);
// Bytes 0 to kPairs - 1 of the lock file stand for the writers' pairs of
// slots; the next one for the setting up of the state file.
constexpr off_t kPairs = layout::kSlots / 2;
constexpr off_t kSetupByte = kPairs;

std::atomic<unsigned> g_forks{0};

void CountForks() {
    static std::once_flag once;
    std::call_once(once, [] { pthread_atfork(nullptr, nullptr, [] { ++g_forks; }); });
}

bool LockByte(int fd, off_t byte) {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = byte;
    range.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

bool LockByteWithin(int fd, off_t byte) {
    auto deadline = std::chrono::steady_clock::now() + kLongestWait;
    auto pause = std::chrono::microseconds(20);
    for (;;) {
        if (LockByte(fd, byte)) return true;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
}

int OpenLockFile(int home, const fs::path& lockFile) {
    return files::OpenBeneath(home, lockFile.filename().native(), O_RDWR | O_CREAT | O_NONBLOCK,
                              0600, files::OnLink::Quiet)
        .Release();
}

enum class Found { Missing, WellFormed, Damaged, Failed };

bool ReadWhole(int fd, void* bytes, size_t size, size_t* done) {
    *done = 0;
    while (*done < size) {
        ssize_t n =
            ::pread(fd, static_cast<char*>(bytes) + *done, size - *done, static_cast<off_t>(*done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        *done += static_cast<size_t>(n);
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

// Looks at the file without trusting it: not followed if a link, not waited
// on if a pipe, its size checked before anything is read.
Found ReadExisting(int home, const fs::path& file, Layout* state, int* error) {
    UniqueFd fd = files::OpenBeneath(home, file.filename().native(), O_RDONLY | O_NONBLOCK, 0,
                                     files::OnLink::Quiet);
    *error = fd.Valid() ? 0 : errno;
    if (!fd.Valid()) {
        if (errno == ENOENT) return Found::Missing;
        return errno == ELOOP ? Found::Damaged : Found::Failed;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return *error = errno, Found::Failed;
    if (!S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(sizeof(Layout))) {
        return Found::Damaged;
    }
    unsigned char bytes[sizeof(Layout)];
    size_t done = 0;
    if (!ReadWhole(fd.Get(), bytes, sizeof(bytes), &done)) return *error = errno, Found::Failed;
    if (!layout::IsWellFormed(bytes, done)) return Found::Damaged;
    std::memcpy(state, bytes, sizeof(Layout));
    return Found::WellFormed;
}

// Moves the damaged file (or a link in its place, never followed) out of the
// way under a name not taken yet, so that no earlier set-aside copy is ever
// overwritten.
bool SetAside(int home, const fs::path& file, bool link) {
    int error = 0;
    std::string kept = files::SetAside(home, file.filename().native(), &error);
    if (kept.empty()) {
        std::fprintf(stderr,
                     "%s: warning: the wave driver's state %s cannot be read and cannot "
                     "be moved aside; this process keeps a state of its own until it is "
                     "repaired\n",
                     sim::ProgramName(), file.c_str());
        return false;
    }
    std::fprintf(
        stderr,
        "%s: warning: the wave driver's state %s %s; it was kept as %s and the "
        "driver starts from its factory state\n",
        sim::ProgramName(), file.c_str(),
        link ? "is a symbolic link, and the device follows none in its home" : "could not be read",
        (file.parent_path() / kept).c_str());
    return true;
}

// The space is reserved before anything is stored through the mapping: a
// store to a page that the disk has no room for would kill the process.
int Reserve(int fd) {
    int rc;
    do {
        rc = ::posix_fallocate(fd, 0, sizeof(Layout));
    } while (rc == EINTR);
    return rc;
}

// A new file is made whole where no process sees it and then takes the
// state's name, so no process ever finds it half made.
UniqueFd CreateFresh(int home, const fs::path& file, int* error) {
    const Layout fresh = layout::Factory();
    files::Replaced made = files::ReplaceFile(home, file.filename().native(), 0600, [&](int fd) {
        if (int reserved = Reserve(fd)) return reserved;
        return WriteWhole(fd, &fresh, sizeof(fresh)) ? 0 : (errno ? errno : EIO);
    });
    *error = made.error;
    return std::move(made.fd);
}

UniqueFd OpenWellFormed(int home, const fs::path& file, int* error) {
    UniqueFd fd =
        files::OpenBeneath(home, file.filename().native(), O_RDWR, 0, files::OnLink::Quiet);
    *error = fd.Valid() ? Reserve(fd.Get()) : errno;
    if (*error != 0) fd.Reset();
    return fd;
}

Layout* Map(int fd, int* error) {
    void* memory = ::mmap(nullptr, sizeof(Layout), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory != MAP_FAILED) return static_cast<Layout*>(memory);
    *error = errno;
    return nullptr;
}

Layout* OwnCopy(const fs::path& file, const Layout& state, int error, Writers& writers) {
    writers.KeepToThisProcess();
    std::fprintf(stderr,
                 "%s: warning: cannot share the wave driver's state in %s (%s); this process "
                 "keeps a state of its own\n",
                 sim::ProgramName(), file.c_str(), files::Describe(error).c_str());
    return new Layout(state);
}

}  // namespace

Writers::Writers(int home, std::filesystem::path lockFile)
    : wave::Writers(std::move(lockFile)), home_(::fcntl(home, F_DUPFD_CLOEXEC, 0)) {}

Writers::~Writers() {
    if (fd_ >= 0) ::close(fd_);
}

Writers::Setup::Setup(const Writers& writers)
    : fd_(OpenLockFile(writers.Home(), writers.LockFile())) {
    if (fd_ < 0) error_ = errno;
    if (fd_ >= 0 && !LockByteWithin(fd_, kSetupByte)) {
        std::fprintf(stderr,
                     "%s: warning: the lock %s of the wave driver's state cannot be taken; "
                     "setting the state up without it\n",
                     sim::ProgramName(), writers.LockFile().c_str());
    }
}

Writers::Setup::~Setup() {
    if (fd_ >= 0) ::close(fd_);
}

// Claimed once per process: a forked child claims its own, as the parent's
// descriptor, inherited, would share the parent's lock.
int Writers::ClaimPair() {
    CountForks();
    unsigned forks = g_forks.load();
    if (pair_ >= 0 && forks_ == forks) return pair_;
    if (fd_ >= 0) ::close(fd_);
    pair_ = -1;
    forks_ = forks;
    fd_ = OpenLockFile(home_.Get(), LockFile());
    for (off_t pair = 0; fd_ >= 0 && pair < kPairs; ++pair) {
        if (LockByte(fd_, pair)) return pair_ = static_cast<int>(pair);
    }
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true)) {
        std::fprintf(stderr, "%s: warning: %s %s; the wave driver's state is not written\n",
                     sim::ProgramName(), fd_ < 0 ? "cannot open" : "no writer's place is free in",
                     LockFile().c_str());
    }
    return -1;
}

Layout* OpenShared(const fs::path& stateFile, Writers& writers) {
    Writers::Setup setup(writers);
    Layout state = layout::Factory();
    int error = 0;
    const int home = writers.Home();
    Found found = ReadExisting(home, stateFile, &state, &error);
    const bool link = found == Found::Damaged && error == ELOOP;
    // Without the lock file no other process could write beside this one.
    if (setup.Error() != 0) return OwnCopy(writers.LockFile(), state, setup.Error(), writers);
    UniqueFd fd;
    switch (found) {
        case Found::WellFormed:
            fd = OpenWellFormed(home, stateFile, &error);
            break;
        case Found::Damaged:
            if (!SetAside(home, stateFile, link)) {
                writers.KeepToThisProcess();
                return new Layout(state);
            }
            fd = CreateFresh(home, stateFile, &error);
            break;
        case Found::Missing:
            fd = CreateFresh(home, stateFile, &error);
            break;
        case Found::Failed:
            break;
    }
    if (fd.Valid()) {
        if (Layout* mapped = Map(fd.Get(), &error)) return mapped;
    }
    return OwnCopy(stateFile, state, error, writers);
}

}  // namespace sim::wave::file
