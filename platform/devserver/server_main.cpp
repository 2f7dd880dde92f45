// The device server's life: it serves its programs, becomes the screen's
// owner once one of them shows a window, answers mirelo-device, and ends once
// no program is left and none is on its way.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include <cstdio>

#include "clients.h"
#include "control/session.h"
#include "core/device.h"
#include "core/path_text.h"
#include "devserver/devserver.h"
#include "display/display.h"
#include "display/draw.h"
#include "display/font.h"
#include "display/window_manager.h"
#include "input_queue.h"

namespace sim::devserver {
namespace {

// Blocks above this size are mapped on their own.
constexpr int kMostHeapBlock = 128 << 10;
// How often a server without programs looks whether it may end.
constexpr int kIdleCheckMs = 100;
// The screen takes the programs' new pixels at most this often.
constexpr int kFrameMs = 10;
long long g_nextFrame = 0;

int Sooner(int a, int b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return std::min(a, b);
}

// Until something can happen: a request, a program's message, the next
// frame's pixels, the host window's events, a reply that has waited too
// long, a program that has not taken all it was sent. The host window's
// events wake the wait through its descriptor, which it watches.
int WaitMs() {
    int wait = Clients().empty() ? kIdleCheckMs : -1;
    wait = Sooner(wait, display::HostWaitMs());
    if (DamageWaiting()) {
        wait = Sooner(wait, static_cast<int>(std::max(0LL, g_nextFrame - control::NowMs())));
    }
    wait = Sooner(wait, MsUntilNextExpiry());
    for (const auto& [pid, c] : Clients()) {
        if (c->session.WantsWrite()) wait = Sooner(wait, 10);
    }
    return wait;
}

// No program left: the server ends unless one is being started or connecting
// right now, or when the device's home has been removed. The start lock is kept until the process
// ends, so the next program finds the socket gone and starts a new server.
bool MayEnd(int listener) {
    if (!Clients().empty() || Waiting()) return false;
    bool homeGone = false;
    control::UniqueFd lock = control::LockServerStart(false, &homeGone);
    if (homeGone) return true;
    if (!lock.Valid()) return false;
    if (AcceptSome(listener) || Waiting()) return false;
    control::UnlinkServerSocket();
    (void)lock.Release();
    return true;
}

// The bar's font is loaded while the first program is still starting, not
// after it has shown its window.
void LoadBarFont() {
    display::Font::Ui(display::Scaled(22)).Measure(L"ok");
}

// The program of the device's first shown window, which brings the screen
// up; 0 while none is shown.
pid_t FirstShowingProgram() {
    for (const Placed& p : ZOrder()) {
        if (p.window->shown) return p.client->pid;
    }
    return 0;
}

// What the screen has to say as it comes up (headless, or no window to be
// had) goes to the program that brought it up, on that program's standard
// error: the server's own leads nowhere.
pid_t g_starter = 0;

void TellStarter(const std::string& line, int exitCode) {
    Client* c = ClientOf(g_starter);
    if (c == nullptr) return;
    c->session.Post(protocol::EncodeNotice(protocol::Notice{exitCode, line}));
}

// The screen's lock is held by the server alone. One that another process
// keeps is waited for, a bounded time, and then named to the program that
// would have brought the screen up, which ends with that line.
constexpr long long kClaimWaitMs = 2000;

void ClaimScreen() {
    static long long failingSince = 0;
    static pid_t told = 0;
    if (display::IsOwner()) return;
    if ((g_starter = FirstShowingProgram()) == 0) {
        failingSince = 0;
        return;
    }
    display::BringUpScreen();
    if (display::IsOwner()) return;
    long long now = control::NowMs();
    if (failingSince == 0) failingSince = now;
    if (now - failingSince < kClaimWaitMs) {
        WakeBy(std::min(now + 50, failingSince + kClaimWaitMs));
        return;
    }
    if (told == g_starter) return;
    told = g_starter;
    pid_t holder = control::DisplayOwner();
    TellStarter(device::PathForPeople(device::RunDirectory() / "display.lock") +
                    ": held by process " + std::to_string(holder) + "; the screen cannot come up",
                1);
    failingSince = 0;
}

}  // namespace

int Run(int listenerFd) {
    // The copies of programs' windows are large and come and go with their
    // programs: they are always mapped apart and given back when freed, never
    // left in the heap, where the allocator would otherwise move them once
    // the first one is freed.
    ::mallopt(M_MMAP_THRESHOLD, kMostHeapBlock);
    control::UniqueFd listener(listenerFd);
    // The host window opens while the first program is still starting, and
    // shows with its first window: first of all, as it takes longest.
    display::PrepareHostWindow();
    control::StartServer();  // its own socket, not its starter's
    control::RemoveServerSocketOnSignal();
    RegisterProgramVerbs();
    display::wm::Install(RemoteManager());
    display::SetNoticeSink(TellStarter);
    display::SetPowerOffHook(control::UnlinkServerSocket);
    LoadBarFont();
    WatchListener(listener.Get());
    std::vector<int> watched{SessionsFd()};
    for (;;) {
        // The host window opens with the device's first shown window.
        ClaimScreen();
        if (DamageWaiting() && control::NowMs() >= g_nextFrame) {
            TakeAllDamage();
            g_nextFrame = control::NowMs() + kFrameMs;
        }
        display::Refresh();
        control::FlushIdle();
        if (MayEnd(listener.Get())) {
            control::StopServer();
            return 0;
        }
        watched.resize(1);
        if (int host = display::HostEventFd(); host >= 0) watched.push_back(host);
        control::Pump(WaitMs(), watched);
        ServeReadySessions();
        SettleForeground();
        ExpireWaits();
        display::PollHost();
        ForgetUnclaimedInput();
    }
}

}  // namespace sim::devserver
