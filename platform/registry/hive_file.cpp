#include "hive_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "core/device.h"
#include "core/files.h"
#include "core/program.h"

namespace sim::registry {
namespace {

namespace fs = std::filesystem;

constexpr char kFolderName[] = "registry";
constexpr char kHiveName[] = "HKCU.hive";
constexpr char kLockName[] = "HKCU.lock";
constexpr auto kLockWait = std::chrono::seconds(2);

std::string Describe(const fs::path& file, const char* what, int error) {
    return what + (" " + file.string()) + ": " + files::Describe(error);
}

fs::path RegistryFolder() {
    return device::Home() / kFolderName;
}

// Made for the registry alone, so it is the user's alone from the start.
UniqueFd OpenFolder(std::string* error) {
    UniqueFd folder = files::OpenFolderBeneath(device::HomeFd(), kFolderName, files::OnLink::Quiet);
    if (!folder.Valid())
        *error = Describe(RegistryFolder(), "cannot open the registry's folder", errno);
    return folder;
}

// A home that cannot take the registry's folder (read-only media) holds an
// empty registry.
bool NeverMade() {
    struct stat st {};
    return ::fstatat(device::HomeFd(), kFolderName, &st, AT_SYMLINK_NOFOLLOW) != 0 &&
           errno == ENOENT;
}

// Which content of the hive file a reader has: the file's identity, and the
// generation that writers advance in the lock file before each replacement,
// which tells apart two versions even where the kernel gave the second the
// first one's inode, size and time.
struct Identity {
    uint64_t config = 0;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};  // which no one can set back by hand
    ino_t lockInode = 0;
    uint64_t generation = 0;

    bool operator==(const Identity& o) const {
        return config == o.config && device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec &&
               lockInode == o.lockInode && generation == o.generation;
    }
};

void TakeFileIdentity(const struct stat& st, Identity* id) {
    id->device = st.st_dev;
    id->inode = st.st_ino;
    id->size = st.st_size;
    id->modified = st.st_mtim;
    id->changed = st.st_ctim;
}

// A whole-file lock on the registry's lock file, let go when the file is
// closed. The file is opened for each lock so that a forked child never shares
// its parent's lock. A shared lock may be taken through a file opened for
// reading only, as on read-only media.
class RegistryLock {
  public:
    RegistryLock(int folder, bool exclusive) {
        fd_ = files::OpenBeneath(folder, kLockName, O_RDWR | O_CREAT, 0600, files::OnLink::Quiet);
        if (!fd_.Valid() && !exclusive && errno != ELOOP) {
            fd_ = files::OpenBeneath(folder, kLockName, O_RDONLY, 0, files::OnLink::Quiet);
        }
        error_ = fd_.Valid() ? 0 : errno;
        int rc = -1;
        // Another process holds the lock only while it reads or writes the
        // hive: while writers follow each other (the lock file's generation
        // grows), it is waited for; one that keeps it without writing is
        // not waited for past a bound.
        auto deadline = std::chrono::steady_clock::now() + kLockWait;
        uint64_t seen = fd_.Valid() ? Generation() : 0;
        while (fd_.Valid()) {
            rc = ::flock(fd_.Get(), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
            if (rc == 0 || (errno != EWOULDBLOCK && errno != EINTR)) break;
            auto now = std::chrono::steady_clock::now();
            if (uint64_t generation = Generation(); generation != seen) {
                seen = generation;
                deadline = now + kLockWait;
            }
            if (now >= deadline) {
                error_ = EWOULDBLOCK;
                break;
            }
            ::usleep(500);
        }
        struct stat st {};
        if (rc != 0 || ::fstat(fd_.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            fd_.Reset();
            return;
        }
        inode_ = st.st_ino;
    }
    bool held() const { return fd_.Valid(); }
    // Why the lock is not held, in one line.
    std::string Problem() const {
        if (error_ == ELOOP)
            return Describe(RegistryFolder() / kLockName, "cannot lock the registry", ELOOP);
        if (error_ == EWOULDBLOCK) {
            return "cannot lock the registry: " + (RegistryFolder() / kLockName).string() +
                   " is held by another process";
        }
        return "cannot lock the registry in " + RegistryFolder().string();
    }

    uint64_t Generation() const {
        uint64_t generation = 0;
        if (::pread(fd_.Get(), &generation, sizeof generation, 0) != sizeof generation) return 0;
        return generation;
    }
    // Only under the exclusive lock.
    void Advance() const {
        uint64_t next = Generation() + 1;
        ::pwrite(fd_.Get(), &next, sizeof next, 0);
    }
    ino_t Inode() const { return inode_; }

  private:
    UniqueFd fd_;
    ino_t inode_ = 0;
    int error_ = 0;
};

// The last hive this process read or wrote, and which content it was.
struct Kept {
    std::mutex mutex;
    Identity identity;
    std::shared_ptr<const Hive> hive;
};

Kept& Cache() {
    static Kept* kept = new Kept;  // outlives every static destructor
    return *kept;
}

void Keep(const Identity& identity, std::shared_ptr<const Hive> hive) {
    std::lock_guard<std::mutex> guard(Cache().mutex);
    Cache().identity = identity;
    Cache().hive = std::move(hive);
}

std::shared_ptr<const Hive> KeptIf(const Identity& identity) {
    std::lock_guard<std::mutex> guard(Cache().mutex);
    return Cache().hive && Cache().identity == identity ? Cache().hive : nullptr;
}

// With a lock held: which content the hive file has now, by its name.
Identity IdentifyNow(int folder, const RegistryLock& lock) {
    Identity id;
    id.config = device::ConfigVersion();
    id.lockInode = lock.Inode();
    id.generation = lock.Generation();
    struct stat st {};
    if (::fstatat(folder, kHiveName, &st, AT_SYMLINK_NOFOLLOW) == 0) TakeFileIdentity(st, &id);
    return id;
}

enum class ReadOutcome { Missing, Read, Undecodable, Failed };

// Only a whole file that Decode takes is Read; a file that is there but whose
// bytes cannot be had is Failed, with `*error` saying why, and is left alone.
// `*id` gets the identity of the file read.
ReadOutcome ReadFile(int folder, Hive* hive, Identity* id, std::string* error) {
    UniqueFd fd =
        files::OpenBeneath(folder, kHiveName, O_RDONLY | O_NONBLOCK, 0, files::OnLink::Quiet);
    if (!fd.Valid() && errno == ENOENT) return ReadOutcome::Missing;
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) {
        *error = Describe(HiveFile(), "cannot open the registry", errno);
        return ReadOutcome::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = "the registry " + HiveFile().string() + " is not a file";
        return ReadOutcome::Failed;
    }
    TakeFileIdentity(st, id);
    if (static_cast<uintmax_t>(st.st_size) > kMaxHiveSize) return ReadOutcome::Undecodable;
    std::string bytes;
    bytes.reserve(static_cast<size_t>(st.st_size));
    if (int failed = files::ReadWhole(fd.Get(), kMaxHiveSize, &bytes)) {
        if (failed == E2BIG) return ReadOutcome::Undecodable;
        *error = Describe(HiveFile(), "cannot read the registry", failed);
        return ReadOutcome::Failed;
    }
    return Hive::Decode(bytes, hive) ? ReadOutcome::Read : ReadOutcome::Undecodable;
}

// Moves the undecodable hive out of the way under a name that is not taken
// yet, so that no earlier set-aside copy is ever overwritten. When it cannot
// be moved, it stays where it is and the registry cannot be used.
bool SetAside(int folder, std::string* error) {
    int failed = 0;
    std::string kept = files::SetAside(folder, kHiveName, &failed);
    if (kept.empty()) {
        *error = Describe(HiveFile(), "cannot move aside the damaged registry", failed);
        return false;
    }
    Warn("the registry " + HiveFile().string() + " could not be read; it was kept as " +
         (RegistryFolder() / kept).string() + " and the registry starts empty");
    return true;
}

// Old or new content, never a mix: the new hive goes to a file of its own,
// reaches the disk, and only then takes the hive's name.
Update WriteFile(int folder, const RegistryLock& lock, Hive&& hive, std::string* error) {
    std::string bytes = hive.Encode();
    if (bytes.size() > kMaxHiveSize) return Update::TooLarge;
    lock.Advance();
    files::Replaced replaced = files::ReplaceFile(
        folder, kHiveName, 0600, [&](int fd) { return files::WriteWhole(fd, bytes); });
    if (!replaced.fd.Valid()) {
        *error = Describe(HiveFile(), "cannot write the registry", replaced.error);
        return Update::Failed;
    }
    // The rename is done: the new hive is what every reader sees, and its
    // data is on disk. Only the new name may not survive a power cut.
    if (replaced.folderError != 0) {
        Warn(Describe(RegistryFolder(), "the registry was saved, but cannot flush its folder",
                      replaced.folderError));
    }
    struct stat st {};
    if (::fstat(replaced.fd.Get(), &st) == 0) {
        Identity id = IdentifyNow(folder, lock);
        TakeFileIdentity(st, &id);
        Keep(id, std::make_shared<const Hive>(std::move(hive)));
    }
    return Update::Done;
}

// With the writers' lock held: the hive, the file set aside first when it
// cannot be decoded.
bool ReadForWriting(int folder, Hive* hive, std::string* error) {
    *hive = Hive();
    Identity id;
    switch (ReadFile(folder, hive, &id, error)) {
        case ReadOutcome::Missing:
        case ReadOutcome::Read:
            return true;
        case ReadOutcome::Undecodable:
            *hive = Hive();
            return SetAside(folder, error);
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

// With the shared lock (or none, on read-only media): the hive kept, or the
// file read afresh; `*undecodable` when it must be set aside.
std::shared_ptr<const Hive> ReadShared(int folder, bool* undecodable, std::string* error) {
    RegistryLock shared(folder, false);
    Identity now;
    if (shared.held()) {
        now = IdentifyNow(folder, shared);
        if (auto kept = KeptIf(now)) return kept;
    }
    auto hive = std::make_shared<Hive>();
    switch (ReadFile(folder, hive.get(), &now, error)) {
        case ReadOutcome::Missing:
        case ReadOutcome::Read:
            if (shared.held()) Keep(now, hive);
            return hive;
        case ReadOutcome::Failed:
            return nullptr;
        case ReadOutcome::Undecodable:
            break;
    }
    *undecodable = true;
    return nullptr;
}

}  // namespace

fs::path HiveFile() {
    return RegistryFolder() / kHiveName;
}

void Warn(const std::string& message) {
    std::fprintf(stderr, "%s: warning: %s\n", sim::ProgramName(), message.c_str());
}

std::shared_ptr<const Hive> LoadHive(std::string* error) {
    std::string problem;
    UniqueFd folder = OpenFolder(&problem);
    if (!folder.Valid() && NeverMade()) return std::make_shared<const Hive>();
    if (!folder.Valid()) return Report(problem, error), nullptr;
    // Writers replace the file whole, so a home that cannot take the lock
    // (one on read-only media) is still read as it is.
    bool undecodable = false;
    if (auto hive = ReadShared(folder.Get(), &undecodable, &problem)) return hive;
    if (!undecodable) return Report(problem, error), nullptr;
    // Setting the file aside changes the folder: only under the writers' lock,
    // where the file is looked at again in case another process got there first.
    RegistryLock exclusive(folder.Get(), true);
    if (!exclusive.held()) {
        Report(exclusive.Problem(), error);
        return nullptr;
    }
    auto hive = std::make_shared<Hive>();
    if (!ReadForWriting(folder.Get(), hive.get(), &problem)) return Report(problem, error), nullptr;
    return hive;
}

Update UpdateHive(const std::function<bool(Hive&)>& change, std::string* error) {
    std::string problem;
    UniqueFd folder = OpenFolder(&problem);
    if (!folder.Valid()) {
        Report(problem, error);
        return Update::Failed;
    }
    RegistryLock exclusive(folder.Get(), true);
    if (!exclusive.held()) {
        Report(exclusive.Problem(), error);
        return Update::Failed;
    }
    Hive hive;
    if (!ReadForWriting(folder.Get(), &hive, &problem)) {
        Report(problem, error);
        return Update::Failed;
    }
    if (!change(hive)) return Update::Done;
    Update written = WriteFile(folder.Get(), exclusive, std::move(hive), &problem);
    if (written == Update::Failed) Report(problem, error);
    return written;
}

}  // namespace sim::registry
