// What the client side needs to know of this process's own server.
#pragma once

#include <sys/types.h>

#include <string>

namespace sim::control {

// True when this process listens (StartServer ran in this very process, not
// in a parent it was forked from).
bool ServerActive();

// "<pid>.sock", the name of a process's socket in the run directory.
std::string SocketName(pid_t pid);

// Removes the sockets left by processes that have ended.
void RemoveStaleSockets();

}  // namespace sim::control
