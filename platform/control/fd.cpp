/*
 * Reaches files and sockets through the run directory's open descriptor, identifies the process
 * behind a socket and reads a monotonic clock.
 */
#include "control/fd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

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
    // Signal 0 delivers nothing and only tests for existence; EPERM means the process exists but
    // may not be signalled, so it counts as alive.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

long long NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool RunSocketAddress(const std::string& name, sockaddr_un* address) {
    if (RunDirectoryFd() < 0) return false;
    std::string path = RunPath(name);
    // Equality is refused too, because the terminating zero needs the last byte.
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
