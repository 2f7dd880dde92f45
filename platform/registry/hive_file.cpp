#include "hive_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "core/device.h"

namespace sim::registry {
namespace {

namespace fs = std::filesystem;

constexpr off_t kMaxHiveFileSize = 256 << 20;

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

  private:
    int fd_;
};

fs::path RegistryFolder() {
    return device::Home() / "registry";
}

bool EnsureFolder() {
    std::error_code ec;
    mkdir(RegistryFolder().c_str(), 0700);  // private from the start, in any home
    return fs::is_directory(RegistryFolder(), ec);
}

// A whole-file lock on the registry's lock file, let go when the file is
// closed. The file is opened for each lock so that a forked child never shares
// its parent's lock.
class RegistryLock {
  public:
    explicit RegistryLock(bool exclusive) {
        if (!EnsureFolder()) return;
        fs::path file = RegistryFolder() / "HKCU.lock";
        int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return;
        int rc;
        do {
            rc = flock(fd, exclusive ? LOCK_EX : LOCK_SH);
        } while (rc != 0 && errno == EINTR);
        if (rc == 0) {
            fd_ = fd;
        } else {
            close(fd);
        }
    }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;
    ~RegistryLock() {
        if (fd_ >= 0) close(fd_);
    }
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

enum class ReadOutcome { Missing, Read, Unreadable, Failed };

ReadOutcome ReadFile(Hive* hive) {
    Fd fd(open(HiveFile().c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return errno == ENOENT ? ReadOutcome::Missing : ReadOutcome::Failed;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return ReadOutcome::Failed;
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxHiveFileSize) return ReadOutcome::Unreadable;
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ReadOutcome::Failed;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return Hive::Decode(bytes, hive) ? ReadOutcome::Read : ReadOutcome::Unreadable;
}

bool SyncFolder() {
    Fd dir(open(RegistryFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.valid() && fsync(dir.get()) == 0;
}

// Moves the unreadable hive out of the way under a name that is not taken
// yet, so that no earlier set-aside copy is ever overwritten.
void SetAside() {
    fs::path hive = HiveFile();
    std::string base = hive.string() + ".unreadable-" + std::to_string(std::time(nullptr));
    std::string target = base;
    for (int n = 1; link(hive.c_str(), target.c_str()) != 0; ++n) {
        if (errno != EEXIST || n > 1000) {
            std::fprintf(stderr,
                         "mirelo: warning: the registry %s cannot be read and cannot be moved "
                         "aside; the registry is empty until it is repaired\n",
                         hive.c_str());
            return;
        }
        target = base + "-" + std::to_string(n);
    }
    unlink(hive.c_str());
    SyncFolder();
    std::fprintf(stderr,
                 "mirelo: warning: the registry %s could not be read; it was kept as %s and the "
                 "registry starts empty\n",
                 hive.c_str(), target.c_str());
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Old or new content, never a mix: the new hive goes to a file of its own,
// reaches the disk, and only then takes the hive's name.
bool WriteFile(const Hive& hive) {
    fs::path target = HiveFile();
    fs::path temporary = target.string() + ".tmp";
    bool ok;
    {
        Fd fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        ok = fd.valid() && WriteAll(fd.get(), hive.Encode()) && fsync(fd.get()) == 0;
    }
    ok = ok && rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        unlink(temporary.c_str());
        return false;
    }
    return SyncFolder();
}

}  // namespace

fs::path HiveFile() {
    return RegistryFolder() / "HKCU.hive";
}

Hive LoadHive() {
    Hive hive;
    {
        RegistryLock shared(false);
        ReadOutcome outcome = ReadFile(&hive);
        if (outcome != ReadOutcome::Unreadable) return outcome == ReadOutcome::Read ? hive : Hive();
    }
    // Setting the file aside changes the folder: only under the writers' lock,
    // where the file is looked at again in case another process got there first.
    RegistryLock exclusive(true);
    if (!exclusive.held()) return Hive();
    hive = Hive();
    ReadOutcome outcome = ReadFile(&hive);
    if (outcome == ReadOutcome::Read) return hive;
    if (outcome == ReadOutcome::Unreadable) SetAside();
    return Hive();
}

bool UpdateHive(const std::function<bool(Hive&)>& change) {
    RegistryLock exclusive(true);
    if (!exclusive.held()) return false;
    Hive hive;
    switch (ReadFile(&hive)) {
        case ReadOutcome::Missing:
        case ReadOutcome::Read:
            break;
        case ReadOutcome::Unreadable:
            SetAside();
            hive = Hive();
            break;
        case ReadOutcome::Failed:
            return false;
    }
    if (!change(hive)) return true;
    return WriteFile(hive);
}

}  // namespace sim::registry
