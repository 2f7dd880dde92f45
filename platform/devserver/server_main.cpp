// The device server's life: it becomes the screen's owner, says that it
// listens, serves its programs and mirelo-device, and ends once no program
// is left and none is on its way.
#include <unistd.h>

#include <cstdio>

#include "clients.h"
#include "control/session.h"
#include "core/device.h"
#include "devserver/devserver.h"
#include "display/display.h"
#include "display/window_manager.h"

namespace sim::devserver {
namespace {

// How often a server without programs looks whether it may end.
constexpr int kIdleCheckMs = 100;

void SayReady(int readyFd) {
    if (readyFd < 0) return;
    [[maybe_unused]] ssize_t n = ::write(readyFd, "1", 1);
    ::close(readyFd);
}

// No program left: the server ends unless one is being started or connecting
// right now, or when the device's home has been removed. The start lock is kept until the process
// ends, so the next program finds the socket gone and starts a new server.
bool MayEnd(int listener) {
    if (!Clients().empty()) return false;
    bool homeGone = false;
    control::UniqueFd lock = control::LockServerStart(false, &homeGone);
    if (homeGone) return true;
    if (!lock.Valid()) return false;
    AcceptAll(listener);
    if (!Clients().empty()) return false;
    control::UnlinkServerSocket();
    (void)lock.Release();
    return true;
}

std::vector<int> WatchedFds(int listener) {
    std::vector<int> fds{listener};
    for (const auto& [pid, c] : Clients()) fds.push_back(c->session.Fd());
    return fds;
}

}  // namespace

int Run(int readyFd) {
    device::InitFromEnvironment();
    control::StartServer();
    display::wm::Install(RemoteManager());
    display::ClaimForProcess();
    if (!display::IsOwner()) {  // another server shows this device's screen
        SayReady(readyFd);
        return 0;
    }
    control::UniqueFd listener = control::ListenAsServer();
    if (!listener.Valid()) {
        std::fprintf(stderr, "mirelo: the device's server cannot listen\n");
        return 1;
    }
    SayReady(readyFd);
    for (;;) {
        display::Refresh();
        control::FlushIdle();
        if (MayEnd(listener.Get())) return 0;
        int wait = Clients().empty() ? kIdleCheckMs : display::UsesHostWindow() ? 10 : -1;
        control::Pump(wait, WatchedFds(listener.Get()));
        NewTurn();
        AcceptAll(listener.Get());
        ServeAll();
        SettleForeground();
        display::PollHost();
        NewTurn();
    }
}

}  // namespace sim::devserver
