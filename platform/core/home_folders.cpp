// The home is reached from "/" one folder at a time, each opened beneath the
// one before and checked through its descriptor, so that what was checked is
// what is opened: no folder can be swapped between the two. A link on the
// way is read and followed from the folder it lies in, which was checked
// first.
#include "home_folders.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace sim::device {
namespace {

namespace fs = std::filesystem;

constexpr int kMostLinks = 40;  // as the kernel allows in one path

std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

bool OursOrRoots(const struct stat& st) {
    return st.st_uid == 0 || st.st_uid == ::geteuid();
}

// Why another user could rename, swap or plant what lies in `folder`, or "".
// A folder all may write in is safe only as /tmp is: sticky, so that no one
// but its owner, root or we can touch what is ours in it; `entry`, once
// known, must then be ours or root's.
std::string AncestorProblem(const struct stat& folder, const struct stat* entry) {
    if (!OursOrRoots(folder)) return "belongs to another user";
    if ((folder.st_mode & 022) == 0) return "";
    if ((folder.st_mode & S_ISVTX) != 0 && (entry == nullptr || OursOrRoots(*entry))) return "";
    return "can be written by other users (mode " + ModeText(folder.st_mode) + ")";
}

// A folder the device may keep its files in: one of the user's own that no
// other user can change. `closed` also asks that no other user can look in.
std::string FolderProblem(const struct stat& st, bool closed) {
    if (S_ISLNK(st.st_mode)) return "is a symbolic link, and the device follows none in its home";
    if (!S_ISDIR(st.st_mode)) return "is not a folder";
    if (st.st_uid != ::geteuid()) return "belongs to another user";
    if ((st.st_mode & (closed ? 077 : 022)) != 0) {
        return std::string(closed ? "is open to" : "can be written by") + " other users (mode " +
               ModeText(st.st_mode) + ")";
    }
    return "";
}

std::vector<std::string> PartsOf(const fs::path& path) {
    std::vector<std::string> parts;
    for (const fs::path& part : path.relative_path()) {
        if (!part.empty() && part != ".") parts.push_back(part.string());
    }
    return parts;
}

// The entry `name` in `dir`, made as a private folder when missing.
UniqueFd OpenOrMake(int dir, const std::string& name, const fs::path& path, std::string* error) {
    UniqueFd next(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!next.Valid() && errno == ENOENT) {
        if (::mkdirat(dir, name.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = "cannot create the folder " + path.string() + ": " + std::strerror(errno);
            return {};
        }
        next.Reset(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!next.Valid()) {
        *error = "cannot use the folder " + path.string() + ": " + std::strerror(errno);
    }
    return next;
}

bool ReadLink(int link, std::string* target) {
    char buffer[PATH_MAX];
    ssize_t n = ::readlinkat(link, "", buffer, sizeof buffer);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buffer)) return false;
    target->assign(buffer, static_cast<size_t>(n));
    return true;
}

// One pass from "/" along `wanted`. A link ends the pass with `*wanted` set
// to the path it leads to; true then, with `home` still invalid.
bool Walk(fs::path* wanted, UniqueFd* home, struct stat* homeStat, std::string* error) {
    UniqueFd dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat dirStat {};
    if (!dir.Valid() || ::fstat(dir.Get(), &dirStat) != 0) {
        *error = std::string("cannot open the folder /: ") + std::strerror(errno);
        return false;
    }
    fs::path at = "/";
    const std::vector<std::string> parts = PartsOf(*wanted);
    for (size_t i = 0; i < parts.size(); ++i) {
        // Nothing is made in a folder that is refused.
        if (std::string problem = AncestorProblem(dirStat, nullptr); !problem.empty()) {
            *error = at.string() + ", a folder above the home, " + problem;
            return false;
        }
        UniqueFd next = OpenOrMake(dir.Get(), parts[i], at / parts[i], error);
        struct stat st {};
        if (!next.Valid()) return false;
        if (::fstat(next.Get(), &st) != 0) {
            *error =
                "cannot use the folder " + (at / parts[i]).string() + ": " + std::strerror(errno);
            return false;
        }
        if (std::string problem = AncestorProblem(dirStat, &st); !problem.empty()) {
            *error = at.string() + ", a folder above the home, " + problem;
            return false;
        }
        if (S_ISLNK(st.st_mode)) {
            std::string target;
            if (!ReadLink(next.Get(), &target)) {
                *error = "cannot read the link " + (at / parts[i]).string();
                return false;
            }
            fs::path rest = at / target;
            for (size_t j = i + 1; j < parts.size(); ++j) rest /= parts[j];
            *wanted = rest.lexically_normal();
            return true;
        }
        if (!S_ISDIR(st.st_mode)) {
            *error = (at / parts[i]).string() + " is not a folder";
            return false;
        }
        dir = std::move(next);
        dirStat = st;
        at /= parts[i];
    }
    *home = std::move(dir);
    *homeStat = dirStat;
    return true;
}

}  // namespace

UniqueFd OpenHome(const fs::path& home, std::string* error) {
    fs::path wanted = home;
    UniqueFd found;
    struct stat st {};
    for (int links = 0; !found.Valid(); ++links) {
        if (links > kMostLinks) {
            *error = home.string() + " leads through too many symbolic links";
            return {};
        }
        if (!Walk(&wanted, &found, &st, error)) return {};
    }
    if (std::string problem = FolderProblem(st, /*closed=*/false); !problem.empty()) {
        *error = home.string() + " " + problem;
        return {};
    }
    UniqueFd opened(::openat(found.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.Valid()) {
        *error = "cannot use the folder " + home.string() + ": " + std::strerror(errno);
    }
    return opened;
}

UniqueFd OpenPrivateFolder(int home, const fs::path& path, std::string* error) {
    const std::string name = path.filename().string();
    if (::mkdirat(home, name.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "cannot create the folder " + path.string() + ": " + std::strerror(errno);
        return {};
    }
    UniqueFd folder(::openat(home, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.Valid()) {
        *error = "cannot use the folder " + path.string() + ": " + std::strerror(errno);
        return {};
    }
    struct stat st {};
    if (::fstat(folder.Get(), &st) != 0) {
        *error = "cannot use the folder " + path.string() + ": " + std::strerror(errno);
        return {};
    }
    if (std::string problem = FolderProblem(st, /*closed=*/true); !problem.empty()) {
        *error = path.string() + " " + problem;
        return {};
    }
    UniqueFd opened(::openat(folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.Valid()) {
        *error = "cannot use the folder " + path.string() + ": " + std::strerror(errno);
    }
    return opened;
}

}  // namespace sim::device
