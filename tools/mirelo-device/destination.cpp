/*
 * Output for a regular path is gathered in a temporary file in the target's folder and takes
 * effect in Commit; standard output, devices and FIFOs are written directly. Open chooses the
 * route and leaves it in stream_, linked_ and named_, which Commit and the destructor follow. A
 * caller opens, writes through Fd() and commits last; destroying the object without a Commit drops
 * the temporary.
 */
#include "destination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "interrupt.h"

namespace mirelo_device {
namespace {

std::string CannotWrite(const std::string& path, const std::string& reason) {
    return path + ": cannot be written (" + reason + ")";
}

std::string Folder(const std::string& file) {
    // A bare name such as "out.wav" has an empty parent, which means the current folder.
    std::string folder = std::filesystem::path(file).parent_path().string();
    return folder.empty() ? "." : folder;
}

// Device and inode together identify a file whatever name reached it, so a hard or symbolic link
// to the input is caught too. A null input matches nothing.
bool Same(const struct stat& file, const Destination::Input* input) {
    return input != nullptr && file.st_dev == input->device && file.st_ino == input->inode;
}

std::string IsTheInput(const std::string& path) {
    return path + ": is the input file; nothing written";
}

}  // namespace

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure, since retrying it could loop forever.
        if (n <= 0) return false;
        // A write may take only part: 60 of 100 bytes leaves 40, starting 60 further on.
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::unique_ptr<Destination> Destination::Open(const std::string& path, const Input* input,
                                               std::string* error) {
    std::unique_ptr<Destination> out(new Destination);
    out->path_ = out->target_ = path;
    bool opened = path == "-" ? out->OpenStandardOutput(input, error) : out->OpenPath(input, error);
    // On failure the object is destroyed here, and its destructor releases whatever was already
    // opened.
    return opened ? std::move(out) : nullptr;
}

bool Destination::OpenStandardOutput(const Input* input, std::string* error) {
    fd_ = STDOUT_FILENO;
    // The descriptor belongs to the process, so the destructor must leave it open.
    ownsFd_ = false;
    stream_ = true;
    struct stat file {};
    if (fstat(fd_, &file) != 0) {
        *error = CannotWrite("standard output", std::strerror(errno));
        return false;
    }
    if (Same(file, input)) {
        *error = IsTheInput("standard output");
        return false;
    }
    if (isatty(fd_)) {
        *error = CannotWrite("standard output", "a terminal; redirect it or name a file");
        return false;
    }
    return true;
}

bool Destination::OpenPath(const Input* input, std::string* error) {
    struct stat file {};
    // stat follows symbolic links, so ENOENT means either that nothing is there or that a link
    // dangles; lstat tells the two apart. A missing folder also gives ENOENT and is reported by
    // OpenTemporary.
    if (stat(path_.c_str(), &file) != 0) {
        struct stat link {};
        if (errno != ENOENT) {
            *error = CannotWrite(path_, std::strerror(errno));
        } else if (lstat(path_.c_str(), &link) == 0) {
            *error = CannotWrite(path_, "a symbolic link to a file that does not exist");
        } else {
            return OpenTemporary(error);
        }
        return false;
    }
    if (Same(file, input)) {
        *error = IsTheInput(path_);
        return false;
    }
    if (S_ISDIR(file.st_mode)) {
        *error = CannotWrite(path_, "it is a folder");
        return false;
    }
    if (!S_ISREG(file.st_mode)) return OpenStream(error);
    // As cp: a file this user may not write is refused, not replaced.
    if (faccessat(AT_FDCWD, path_.c_str(), W_OK, AT_EACCESS) != 0) {
        *error = CannotWrite(path_, std::strerror(errno));
        return false;
    }
    std::error_code ec;
    // With links resolved, the final rename replaces the file itself and not the link to it, and
    // the temporary is made in that file's own folder.
    target_ = std::filesystem::canonical(path_, ec).string();
    if (ec) target_ = path_;
    exists_ = true;
    // A rename would part this name from the others, so Commit takes Rewrite instead.
    linked_ = file.st_nlink > 1;
    if (!OpenTemporary(error)) return false;
    // The new content takes the old file's mode and, where this user may
    // give it, its owner.
    if (fchown(fd_, file.st_uid, file.st_gid) != 0) file.st_mode &= 01777;
    // Comes after fchown, because a change of owner can clear the set-ID bits. Where fchown failed
    // they were masked out above: 04755 becomes 0755.
    fchmod(fd_, file.st_mode & 07777);
    return true;
}

bool Destination::OpenStream(std::string* error) {
    stream_ = true;
    // A FIFO's open waits for a reader, as a shell's redirection does.
    fd_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
        *error = errno == EINTR ? path_ + ": interrupted before a reader came; nothing written"
                                : CannotWrite(path_, std::strerror(errno));
        return false;
    }
    return true;
}

// An unnamed file in the target's folder, so that a kill leaves nothing;
// where the filesystem cannot make one, a hidden named one that every
// caught way out removes.
bool Destination::OpenTemporary(std::string* error) {
    const std::string folder = Folder(target_);
    // Readable as well as writable, because Rewrite reads the content back.
    fd_ = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ >= 0) return true;
    // These errors are taken to mean that unnamed files are not supported here; any other, such as
    // EACCES, is final.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        *error = CannotWrite(path_, std::strerror(errno));
        return false;
    }
    std::string pattern =
        folder + "/." + std::filesystem::path(target_).filename().string() + ".XXXXXX";
    // The XXXXXX is replaced in place, so pattern holds the real name afterwards.
    fd_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        *error = CannotWrite(path_, std::strerror(errno));
        return false;
    }
    named_ = pattern;
    RemoveOnInterrupt(named_);
    // The mask can only be read by setting it, so it is put back at once. mkostemp creates the
    // file as 0600; a mask of 022 makes it 0644, as an ordinary open would.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
    return true;
}

Destination::~Destination() {
    // A name still held here was not renamed into place. An unnamed temporary needs no unlink: it
    // vanishes when closed.
    if (!named_.empty()) {
        unlink(named_.c_str());
        RemoveOnInterrupt("");
    }
    if (fd_ >= 0 && ownsFd_) close(fd_);
}

bool Destination::Commit(std::string* error) {
    if (stream_) return true;
    // Flushed before the target is touched, so a late write error is reported while the old file
    // is still whole.
    if (fsync(fd_) != 0) {
        *error = CannotWrite(path_, std::strerror(errno));
        return false;
    }
    return linked_ ? Rewrite(error) : LinkIntoPlace(error);
}

// Other names share the file: it keeps its inode, and gets the whole new
// content copied over it.
bool Destination::Rewrite(std::string* error) {
    // Truncation discards the old content at this point, which is why the new content must be
    // complete first.
    int to = open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    // The caller's writes left the offset at the end.
    bool done = to >= 0 && lseek(fd_, 0, SEEK_SET) == 0;
    std::vector<char> buffer(1 << 20);
    while (done) {
        ssize_t n = read(fd_, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            done = n == 0;
            break;
        }
        done = WriteAll(to, buffer.data(), static_cast<size_t>(n));
    }
    if (done) done = fsync(to) == 0;
    // errno is read before close, which could change it.
    if (!done) *error = CannotWrite(path_, std::strerror(errno));
    if (to >= 0) close(to);
    return done;
}

bool Destination::LinkIntoPlace(std::string* error) {
    const std::string folder = Folder(target_);
    if (named_.empty()) {
        // The unnamed file gets a hidden name beside the target, then the
        // target's name in one step.
        std::random_device random;
        // linkat gives an open file a name through this link, which AT_SYMLINK_FOLLOW resolves. It
        // cannot replace an existing file, hence the hidden name first.
        const std::string fdPath = "/proc/self/fd/" + std::to_string(fd_);
        for (int attempt = 0; attempt < 16 && named_.empty(); ++attempt) {
            std::string name = folder + "/." + std::filesystem::path(target_).filename().string() +
                               "." + std::to_string(random());
            RemoveOnInterrupt(name);
            if (linkat(AT_FDCWD, fdPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                named_ = name;
            } else if (errno != EEXIST) {
                RemoveOnInterrupt("");
                *error = CannotWrite(path_, std::strerror(errno));
                return false;
            }
        }
        if (named_.empty()) {
            RemoveOnInterrupt("");
            *error = CannotWrite(path_, "no free temporary name");
            return false;
        }
    }
    // If this fails, named_ stays set and the destructor removes the temporary.
    if (rename(named_.c_str(), target_.c_str()) != 0) {
        *error = CannotWrite(path_, std::strerror(errno));
        return false;
    }
    // The hidden name no longer exists, so the destructor must not unlink it.
    named_.clear();
    RemoveOnInterrupt("");
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        // Makes the rename itself durable. The result is ignored, as the new file is already in
        // place.
        fsync(dir);
        close(dir);
    }
    return true;
}

}  // namespace mirelo_device
