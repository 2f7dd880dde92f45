/*
 * Reaches entries of the run directory through its open descriptor, and tells the socket code
 * about processes and time. RunSocketAddress builds on RunPath, whose result holds only in the
 * process that owns the descriptor number in it, and while that descriptor stays open.
 */
#include "control/fd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <string_view>

#include "core/device.h"

namespace sim::control {
int RunDirectoryFd() {
    return device::RunDirectoryFd();
}

std::string RunPath(const std::string& name) {
    return "/proc/self/fd/" + std::to_string(RunDirectoryFd()) + "/" + name;
}

bool ProcessAlive(pid_t pid) {
    if (pid <= 0) return false;
    // Signal 0 delivers nothing; EPERM still proves that the process exists, under another user.
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    // A process that has ended and not been taken back yet (a zombie) is
    // there for the kernel only: it serves nothing any more.
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    UniqueFd stat(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!stat.Valid()) return true;
    char text[512];
    ssize_t got = ::read(stat.Get(), text, sizeof text - 1);
    if (got <= 0) return true;
    std::string_view line(text, static_cast<size_t>(got));
    size_t name = line.rfind(')');  // the name may hold anything, ')' too
    if (name == std::string_view::npos || name + 2 >= line.size()) return true;
    // In "42 (a) b) S 1" the last ')' is followed by a space, so the state S is two places on.
    char state = line[name + 2];
    return state != 'Z' && state != 'X';
}

long long NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool RunSocketAddress(const std::string& name, sockaddr_un* address) {
    if (RunDirectoryFd() < 0) return false;
    std::string path = RunPath(name);
    // An equal size is refused too: copy adds no terminating NUL, so one zeroed byte must remain.
    if (path.size() >= sizeof address->sun_path) return false;
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    path.copy(address->sun_path, path.size());
    return true;
}

pid_t PeerOfOurUser(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return 0;
    return credentials.uid == ::getuid() ? credentials.pid : 0;
}

}  // namespace sim::control
