// Opening beneath a folder descriptor. Where the kernel has openat2, one call
// resolves the whole name with links and ".." refused; elsewhere each folder
// on the way is opened in turn, none of them followed if a link.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "core/files.h"
#include "core/program.h"

namespace sim::files {
namespace {

std::atomic<bool> g_noOpenat2{false};

// The components of a name the device may use, or nothing when one is empty,
// "." or "..", or the name is absolute.
bool SplitName(std::string_view name, std::vector<std::string>* parts) {
    parts->clear();
    if (name.empty() || name.front() == '/') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = std::min(name.find('/', start), name.size());
        std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        parts->emplace_back(part);
        start = end + 1;
    }
    return true;
}

bool IsLink(int dir, const std::string& name) {
    struct stat st {};
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// -1 with errno ENOSYS when the kernel lacks the call.
int OpenWithOpenat2(int dir, const std::string& name, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd;
    do {
        fd = ::syscall(SYS_openat2, dir, name.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    return static_cast<int>(fd);
}

// A folder that is a link fails O_DIRECTORY|O_NOFOLLOW with ENOTDIR; it is
// told apart from a file so that the caller hears of the link.
int OpenStep(int dir, const std::string& name, int flags, mode_t mode) {
    int fd = ::openat(dir, name.c_str(), flags, mode);
    if (fd < 0 && errno == ENOTDIR && IsLink(dir, name)) errno = ELOOP;
    return fd;
}

int OpenByWalking(int dir, const std::vector<std::string>& parts, int flags, mode_t mode) {
    UniqueFd held;
    int current = dir;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        int next = OpenStep(current, parts[i], O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
        if (next < 0) return -1;
        held.Reset(next);
        current = next;
    }
    return OpenStep(current, parts.back(), flags, mode);
}

void ReportLink(int dir, std::string_view name) {
    static std::mutex mutex;
    static std::set<std::string>* reported = new std::set<std::string>;
    std::string path = PathBeneath(dir, name);
    std::lock_guard<std::mutex> guard(mutex);
    if (!reported->insert(path).second) return;
    std::fprintf(stderr, "%s: refused %s: %s\n", sim::ProgramName(), path.c_str(),
                 Describe(ELOOP).c_str());
}

}  // namespace

UniqueFd OpenBeneath(int dir, std::string_view name, int flags, mode_t mode, OnLink onLink) {
    std::vector<std::string> parts;
    if (!SplitName(name, &parts)) {
        errno = EINVAL;
        return {};
    }
    flags |= O_CLOEXEC | O_NOFOLLOW;
    std::string joined(name);
    int fd = -1;
    bool walk = g_noOpenat2.load(std::memory_order_relaxed);
    if (!walk) {
        fd = OpenWithOpenat2(dir, joined, flags, mode);
        if (fd < 0 && errno == ENOSYS) g_noOpenat2 = true;
        // Some sandboxes refuse system calls they do not know with EPERM.
        walk = fd < 0 && (errno == ENOSYS || errno == EPERM);
    }
    if (walk) fd = OpenByWalking(dir, parts, flags, mode);
    if (fd < 0 && errno == ENOTDIR && IsLink(dir, joined)) errno = ELOOP;
    if (fd < 0 && errno == ELOOP && onLink == OnLink::Report) {
        ReportLink(dir, name);
        errno = ELOOP;
    }
    return UniqueFd(fd);
}

UniqueFd OpenFolderBeneath(int dir, std::string_view name, OnLink onLink) {
    std::vector<std::string> parts;
    if (!SplitName(name, &parts)) {
        errno = EINVAL;
        return {};
    }
    UniqueFd folder = OpenBeneath(dir, name, O_RDONLY | O_DIRECTORY, 0, onLink);
    if (folder.Valid() || errno != ENOENT) return folder;
    UniqueFd parent = parts.size() == 1 ? UniqueFd(::fcntl(dir, F_DUPFD_CLOEXEC, 0))
                                        : OpenBeneath(dir, name.substr(0, name.rfind('/')),
                                                      O_PATH | O_DIRECTORY, 0, onLink);
    if (!parent.Valid()) return {};
    if (::mkdirat(parent.Get(), parts.back().c_str(), 0700) != 0 && errno != EEXIST) return {};
    return OpenBeneath(parent.Get(), parts.back(), O_RDONLY | O_DIRECTORY, 0, onLink);
}

std::string Describe(int error) {
    if (error == ELOOP) return "it is a symbolic link, and the device follows none in its home";
    return std::strerror(error);
}

std::string PathBeneath(int dir, std::string_view name) {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
    char target[PATH_MAX];
    ssize_t n = ::readlink(link, target, sizeof target - 1);
    std::string folder = n > 0 ? std::string(target, static_cast<size_t>(n)) : "(a folder)";
    if (name.empty()) return folder;
    return folder + "/" + std::string(name);
}

}  // namespace sim::files
