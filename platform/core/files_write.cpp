// Whole reads and writes, the one atomic replacement of a file and the one
// set-aside of a file that cannot be read.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "core/files.h"

namespace sim::files {
namespace {

// Names of files on their way in, each of this process's own: a kill leaves
// at most one behind, and never one another writer could be handed.
std::string TemporaryName(std::string_view name) {
    static std::atomic<unsigned> counter{0};
    return "." + std::string(name) + ".new-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter++);
}

bool IsPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

int Sync(int fd) {
    return ::fsync(fd) == 0 ? 0 : errno;
}

// A file of no name filled and flushed, then given a temporary name that is
// free; -1 when the folder cannot hold a nameless file (the caller then
// makes a named one).
int LinkNameless(int dir, mode_t mode, const std::function<int(int)>& fill, std::string_view name,
                 UniqueFd* out, std::string* temporary) {
    UniqueFd fd(::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (!fd.Valid()) return -1;
    int error = fill(fd.Get());
    if (error == 0) error = Sync(fd.Get());
    if (error != 0) return error;
    char source[32];
    std::snprintf(source, sizeof source, "/proc/self/fd/%d", fd.Get());
    for (int tries = 0; tries < 100; ++tries) {
        *temporary = TemporaryName(name);
        if (::linkat(AT_FDCWD, source, dir, temporary->c_str(), AT_SYMLINK_FOLLOW) == 0) {
            *out = std::move(fd);
            return 0;
        }
        if (errno != EEXIST) return -1;  // no /proc to reach it by
    }
    return EEXIST;
}

int MakeNamed(int dir, mode_t mode, const std::function<int(int)>& fill, std::string_view name,
              UniqueFd* out, std::string* temporary) {
    UniqueFd fd;
    for (int tries = 0; tries < 100 && !fd.Valid(); ++tries) {
        *temporary = TemporaryName(name);
        fd.Reset(::openat(dir, temporary->c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!fd.Valid() && errno != EEXIST) return errno;
    }
    if (!fd.Valid()) return EEXIST;
    int error = fill(fd.Get());
    if (error == 0) error = Sync(fd.Get());
    if (error != 0) {
        ::unlinkat(dir, temporary->c_str(), 0);
        return error;
    }
    *out = std::move(fd);
    return 0;
}

}  // namespace

int WriteWhole(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

int ReadWhole(int fd, size_t limit, std::string* bytes) {
    bytes->clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        if (bytes->size() + static_cast<size_t>(n) > limit) return E2BIG;
        bytes->append(buffer, static_cast<size_t>(n));
    }
}

Replaced ReplaceFile(int dir, std::string_view name, mode_t mode,
                     const std::function<int(int fd)>& fill) {
    Replaced result;
    if (!IsPlainName(name)) {
        result.error = EINVAL;
        return result;
    }
    UniqueFd fd;
    std::string temporary;
    int error = LinkNameless(dir, mode, fill, name, &fd, &temporary);
    if (error < 0) error = MakeNamed(dir, mode, fill, name, &fd, &temporary);
    if (error == 0 && ::renameat(dir, temporary.c_str(), dir, std::string(name).c_str()) != 0) {
        error = errno;
        ::unlinkat(dir, temporary.c_str(), 0);
    }
    if (error != 0) {
        result.error = error;
        return result;
    }
    result.fd = std::move(fd);
    result.folderError = Sync(dir);
    return result;
}

std::string SetAside(int dir, std::string_view name, int* error) {
    const std::string from(name);
    const std::string base = from + ".unreadable-" + std::to_string(std::time(nullptr));
    std::string target = base;
    for (int n = 1;; ++n) {
        if (::renameat2(dir, from.c_str(), dir, target.c_str(), RENAME_NOREPLACE) == 0) break;
        // A file system without the flag: a link made only where no name is,
        // then the old name dropped.
        if (errno == EINVAL && ::linkat(dir, from.c_str(), dir, target.c_str(), 0) == 0) {
            ::unlinkat(dir, from.c_str(), 0);
            break;
        }
        if (errno != EEXIST || n > 1000) {
            *error = errno;
            return {};
        }
        target = base + "-" + std::to_string(n);
    }
    ::fsync(dir);
    return target;
}

}  // namespace sim::files
