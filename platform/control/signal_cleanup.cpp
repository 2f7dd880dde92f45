// A process ended by a signal it may catch (SIGTERM, SIGINT, SIGHUP) removes
// the sockets it bound, as it does on its other ways out, then ends by that
// signal as it would have. The names are kept in fixed storage, each with
// the process that bound it: the handler may only make async-signal-safe
// calls, and a forked server inherits its starter's list, whose names it
// must leave alone.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "control/control.h"

namespace sim::control {
namespace {

struct BoundName {
    std::atomic<pid_t> owner{0};
    int dir = -1;
    char name[64] = {};
};

constexpr int kNames = 4;
BoundName g_names[kNames];
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void RemoveAndEnd(int signal) {
    pid_t self = ::getpid();
    for (BoundName& bound : g_names) {
        if (bound.owner.load() == self) ::unlinkat(bound.dir, bound.name, 0);
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Only where nobody chose what the signal does: a program's own handler stays.
void InstallOnce() {
    static const bool installed = [] {
        for (int signal : kSignals) {
            struct sigaction current {};
            if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) {
                continue;
            }
            struct sigaction action {};
            action.sa_handler = RemoveAndEnd;
            sigemptyset(&action.sa_mask);
            ::sigaction(signal, &action, nullptr);
        }
        return true;
    }();
    (void)installed;
}

}  // namespace

void RemoveOnSignal(int dir, const char* name) {
    if (dir < 0 || std::strlen(name) >= sizeof(BoundName::name)) return;
    pid_t self = ::getpid();
    for (BoundName& bound : g_names) {
        pid_t owner = bound.owner.load();
        if (owner == self && std::strcmp(bound.name, name) == 0) return;
        // A slot of another process (the starter of a forked server) is free.
        if (owner != self) {
            bound.owner.store(0);
            bound.dir = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
            std::strcpy(bound.name, name);
            bound.owner.store(self);
            InstallOnce();
            return;
        }
    }
}

}  // namespace sim::control
