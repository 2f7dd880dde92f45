// Mutexes. A named one is shared by every process of the device: each handle
// is a shared flock on run/mutex-<name>.lock, taken under the guard lock
// run/mutex.guard. Whoever takes it while nobody holds it gets an exclusive
// lock at first, which is how "existed before" is told exactly; the kernel
// drops the locks of a process however it ends.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "control/fd.h"
#include "core/files.h"
#include "core/program.h"
#include "core/text.h"
#include "kernel/handles.h"
#include "kernel/process.h"
#include "last_error.h"

namespace sim::kernel {
namespace {

constexpr const char* kGuardName = "mutex.guard";
constexpr size_t kMaxFileName = 255;

// The lock file's name: the name's UTF-8 in hex, so that no name can reach
// outside the run directory; names too long for that are hashed.
std::string LockFileName(const std::wstring& name) {
    static const char kDigits[] = "0123456789abcdef";
    std::string utf8 = ToUtf8(name);
    std::string file = "mutex-";
    if (file.size() + 2 * utf8.size() + 5 <= kMaxFileName) {
        for (unsigned char c : utf8) {
            file += kDigits[c >> 4];
            file += kDigits[c & 15];
        }
    } else {
        uint64_t hash = 14695981039346656037ull;  // FNV-1a
        for (unsigned char c : utf8) hash = (hash ^ c) * 1099511628211ull;
        file += "h";
        for (int shift = 60; shift >= 0; shift -= 4) file += kDigits[(hash >> shift) & 15];
        file += "-" + std::to_string(utf8.size());
    }
    return file + ".lock";
}

// Holds the guard lock for as long as it lives.
class Guard {
  public:
    explicit Guard(int dir) : fd_(files::OpenBeneath(dir, kGuardName, O_RDWR | O_CREAT)) {
        if (fd_.Valid() && ::flock(fd_.Get(), LOCK_EX) != 0) fd_.Reset();
    }
    bool Held() const { return fd_.Valid(); }

  private:
    UniqueFd fd_;
};

struct LocalMutex : Object {};

class NamedMutex : public Object {
  public:
    // `dir` is copied: the device may open another run folder meanwhile.
    NamedMutex(int dir, std::string file, UniqueFd lock)
        : dir_(::fcntl(dir, F_DUPFD_CLOEXEC, 0)), file_(std::move(file)), lock_(std::move(lock)) {}
    ~NamedMutex() override {
        // The last holder removes the file; under the guard no one can be
        // between opening it and locking it.
        if (!dir_.Valid()) return;
        Guard guard(dir_.Get());
        if (guard.Held() && ::flock(lock_.Get(), LOCK_EX | LOCK_NB) == 0) {
            ::unlinkat(dir_.Get(), file_.c_str(), 0);
        }
    }

  private:
    UniqueFd dir_;
    std::string file_;
    UniqueFd lock_;
};

// Opens the named mutex; `existed` tells whether any process held it.
std::unique_ptr<Object> OpenNamed(const std::wstring& name, bool* existed) {
    int dir = control::RunDirectoryFd();
    if (dir < 0) return nullptr;
    Guard guard(dir);
    if (!guard.Held()) return nullptr;
    std::string file = LockFileName(name);
    UniqueFd lock = files::OpenBeneath(dir, file, O_RDWR | O_CREAT);
    if (!lock.Valid()) return nullptr;
    *existed = ::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0;
    // From exclusive (or nothing) to shared; other holders hold shared locks
    // only, so this does not wait.
    if (::flock(lock.Get(), LOCK_SH) != 0) return nullptr;
    return std::make_unique<NamedMutex>(dir, std::move(file), std::move(lock));
}

}  // namespace
}  // namespace sim::kernel

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name) {
    (void)attributes;
    (void)initialOwner;  // nothing on the device waits on a mutex
    if (name == nullptr || *name == L'\0') {
        SetLastError(ERROR_SUCCESS);
        return sim::kernel::Insert(std::make_unique<sim::kernel::LocalMutex>());
    }
    bool existed = false;
    std::unique_ptr<sim::kernel::Object> mutex = sim::kernel::OpenNamed(name, &existed);
    if (!mutex) {
        SetLastError(ERROR_GEN_FAILURE);
        return nullptr;
    }
    HANDLE handle = sim::kernel::Insert(std::move(mutex));
    if (existed) {
        sim::kernel::SetStartNote(std::string(sim::ProgramName()) +
                                  ": another copy is already running");
    }
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}
