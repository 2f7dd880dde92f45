// Small helpers over POSIX descriptors shared by the control channel and the
// kernel's named objects.
#pragma once

#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include "core/unique_fd.h"

namespace sim::control {

// The device's one descriptor owner, under the name this layer's callers use.
using UniqueFd = sim::UniqueFd;

// The device's run directory, held open by the device (close-on-exec).
int RunDirectoryFd();

// A path that reaches `name` inside the run directory however long the home's
// path is: "/proc/self/fd/<run-dir fd>/<name>".
std::string RunPath(const std::string& name);

// The address of the socket `name` in the run directory, reached through
// RunPath; false when the run directory is unusable or the path does not fit.
bool RunSocketAddress(const std::string& name, sockaddr_un* address);

// The process at the other end of a connected socket when it runs as this
// user, or 0: a peer of another user is never served.
pid_t PeerOfOurUser(int fd);

// Whether a process with this identifier exists (of any user).
bool ProcessAlive(pid_t pid);

// Milliseconds on a monotonic clock.
long long NowMs();

}  // namespace sim::control
