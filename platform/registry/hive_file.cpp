#include "hive_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "core/device.h"
#include "core/program.h"

namespace sim::registry {
namespace {

namespace fs = std::filesystem;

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

std::string Describe(const fs::path& file, const char* what, int error) {
    return what + (" " + file.string()) + ": " + std::strerror(error);
}

fs::path RegistryFolder() {
    return device::Home() / "registry";
}

// Made for the registry alone, so it is the user's alone from the start.
bool EnsureFolder() {
    if (mkdir(RegistryFolder().c_str(), 0700) != 0 && errno != EEXIST) return false;
    std::error_code ec;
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

enum class ReadOutcome { Missing, Read, Undecodable, Failed };

// Only a whole file that Decode takes is Read; a file that is there but whose
// bytes cannot be had is Failed, with `*error` saying why, and is left alone.
ReadOutcome ReadFile(Hive* hive, std::string* error) {
    fs::path file = HiveFile();
    Fd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid() && errno == ENOENT) return ReadOutcome::Missing;
    struct stat st {};
    if (!fd.valid() || fstat(fd.get(), &st) != 0) {
        *error = Describe(file, "cannot open the registry", errno);
        return ReadOutcome::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = "the registry " + file.string() + " is not a file";
        return ReadOutcome::Failed;
    }
    if (static_cast<uintmax_t>(st.st_size) > kMaxHiveSize) return ReadOutcome::Undecodable;
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = Describe(file, "cannot read the registry", errno);
            return ReadOutcome::Failed;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return Hive::Decode(bytes, hive) ? ReadOutcome::Read : ReadOutcome::Undecodable;
}

bool SyncFolder() {
    Fd dir(open(RegistryFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.valid() && fsync(dir.get()) == 0;
}

// Moves the undecodable hive out of the way under a name that is not taken
// yet, so that no earlier set-aside copy is ever overwritten. When it cannot
// be moved, it stays where it is and the registry cannot be used.
bool SetAside(std::string* error) {
    fs::path hive = HiveFile();
    std::string base = hive.string() + ".unreadable-" + std::to_string(std::time(nullptr));
    std::string target = base;
    for (int n = 1; link(hive.c_str(), target.c_str()) != 0; ++n) {
        if (errno != EEXIST || n > 1000) {
            *error = Describe(hive, "cannot move aside the damaged registry", errno);
            return false;
        }
        target = base + "-" + std::to_string(n);
    }
    unlink(hive.c_str());
    SyncFolder();
    Warn("the registry " + hive.string() + " could not be read; it was kept as " + target +
         " and the registry starts empty");
    return true;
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
Update WriteFile(const Hive& hive, std::string* error) {
    std::string bytes = hive.Encode();
    if (bytes.size() > kMaxHiveSize) return Update::TooLarge;
    fs::path target = HiveFile();
    fs::path temporary = target.string() + ".tmp";
    bool ok;
    {
        Fd fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        ok = fd.valid() && WriteAll(fd.get(), bytes) && fsync(fd.get()) == 0;
    }
    ok = ok && rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        *error = Describe(target, "cannot write the registry", errno);
        unlink(temporary.c_str());
        return Update::Failed;
    }
    // The rename is done: the new hive is what every reader sees, and its
    // data is on disk. Only the new name may not survive a power cut.
    if (!SyncFolder()) {
        Warn(Describe(RegistryFolder(), "the registry was saved, but cannot flush its folder",
                      errno));
    }
    return Update::Done;
}

// With the writers' lock held: the hive, the file set aside first when it
// cannot be decoded.
bool ReadForWriting(Hive* hive, std::string* error) {
    *hive = Hive();
    switch (ReadFile(hive, error)) {
        case ReadOutcome::Missing:
        case ReadOutcome::Read:
            return true;
        case ReadOutcome::Undecodable:
            *hive = Hive();
            return SetAside(error);
        case ReadOutcome::Failed:
            break;
    }
    return false;
}

bool Report(const std::string& message, std::string* error) {
    if (error) {
        *error = message;
    } else {
        Warn(message);
    }
    return false;
}

}  // namespace

fs::path HiveFile() {
    return RegistryFolder() / "HKCU.hive";
}

void Warn(const std::string& message) {
    std::fprintf(stderr, "%s: warning: %s\n", sim::ProgramName(), message.c_str());
}

bool LoadHive(Hive* hive, std::string* error) {
    std::string problem;
    {
        // Writers replace the file whole, so a home that cannot take the lock
        // (one on read-only media) is still read as it is.
        RegistryLock shared(false);
        *hive = Hive();
        switch (ReadFile(hive, &problem)) {
            case ReadOutcome::Missing:
            case ReadOutcome::Read:
                return true;
            case ReadOutcome::Failed:
                return Report(problem, error);
            case ReadOutcome::Undecodable:
                break;
        }
    }
    // Setting the file aside changes the folder: only under the writers' lock,
    // where the file is looked at again in case another process got there first.
    RegistryLock exclusive(true);
    if (!exclusive.held()) {
        return Report("cannot lock the registry in " + RegistryFolder().string(), error);
    }
    return ReadForWriting(hive, &problem) || Report(problem, error);
}

Update UpdateHive(const std::function<bool(Hive&)>& change, std::string* error) {
    RegistryLock exclusive(true);
    if (!exclusive.held()) {
        Report("cannot lock the registry in " + RegistryFolder().string(), error);
        return Update::Failed;
    }
    Hive hive;
    std::string problem;
    if (!ReadForWriting(&hive, &problem)) {
        Report(problem, error);
        return Update::Failed;
    }
    if (!change(hive)) return Update::Done;
    Update written = WriteFile(hive, &problem);
    if (written == Update::Failed) Report(problem, error);
    return written;
}

}  // namespace sim::registry
