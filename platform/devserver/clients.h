// The programs connected to the device server and what each has published:
// its windows, their pixels (mapped from the memory the program shares), its
// active window, box, menu and tray icons, and the input queued for it.
#pragma once

#include <sys/types.h>

#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "control/control.h"
#include "control/session.h"
#include "core/surface.h"
#include "display/window_manager.h"
#include "protocol/messages.h"
#include "protocol/record.h"
#include "protocol/routing.h"

namespace sim::devserver {

// A window's pixels: the program's shared memory, mapped, and the copy that
// the screen is composed from.
struct Mirror {
    Mirror() = default;
    Mirror(const Mirror&) = delete;
    Mirror& operator=(const Mirror&) = delete;
    ~Mirror();
    uint8_t* map = nullptr;
    size_t size = 0;
    // The memory's file, so that the same memory offered again is known.
    dev_t fileSystem = 0;
    ino_t inode = 0;
    Surface copy;
};

// What all programs together may make the server hold of their records and
// icons, and each of them, in screens' worth of bytes (of the screen, or of
// a VGA screen when it is smaller). A program past its share is dropped; one
// that would take the device past its budget makes the program that holds
// the most go.
constexpr size_t kHeldScreensInTotal = 16;
constexpr size_t kHeldScreensPerClient = 1;
size_t HeldBytesPerClient();
size_t HeldBytesInTotal();
size_t HeldBytes();  // of every program together, now

// One input waiting for its program, and the replies waiting for it.
struct QueuedInput {
    uint64_t id = 0;  // unique on the server, for the replies that wait
    protocol::Input input;
};

struct Client {
    pid_t pid = 0;
    uint64_t id = 0;  // unique on the server, as a pid may come again
    control::Session session;
    protocol::State state;
    std::map<HWND, std::unique_ptr<Mirror>> surfaces;
    size_t surfaceBytes = 0;
    std::map<uint64_t, HICON> icons;  // the program's icon handles -> ours
    // What it makes the server hold, as it sent it: its record, its icons.
    size_t recordBytes = 0;
    size_t iconBytes = 0;
    uint64_t activatedAt = 0;  // when its active window came to the top
    // Its windows' raises as it numbered them and as the server saw them.
    std::vector<protocol::RaiseStamp> raises;
    // Its menu stopped answering and the server closed it: the menu takes no
    // taps until the program publishes a record without one.
    bool menuClosed = false;
    // Input not sent yet, and the one sent and not handled yet (serial 0: none).
    std::deque<QueuedInput> queued;
    QueuedInput inFlight;
    uint32_t inFlightSerial = 0;
    long long inFlightSince = 0;
    uint32_t nextSerial = 1;
    size_t callsWaiting = 0;  // its calls on other programs' windows not answered yet
    bool broken = false;      // broke the protocol: dropped at the end of the turn
};

// One window of the device with its program, for the z-order.
struct Placed {
    Client* client;
    const protocol::Window* window;
};

std::map<pid_t, std::unique_ptr<Client>>& Clients();
Client* ClientOf(pid_t pid);
Client* OwnerOf(HWND window);

// Every window of every program, topmost first; valid until the next
// change of a record, and built again only then.
const std::vector<Placed>& ZOrder();
// Grows with every change of a program's record or of the programs.
uint64_t Generation();
// The program whose active window is the device's foreground, or null.
Client* Foreground();

// Takes a few of the connections waiting (the rest wait for the next turn);
// true when there was one. A connection is served as a program once it says
// it joins this device (Hello), which is welcomed with the screen's size;
// one that does not within a second is closed.
bool AcceptSome(int listener);
// Whether a connection taken has not said yet who it is, and the time until
// the oldest such one is closed (-1: none).
bool Waiting();
int MsUntilStrangersExpire();
void CloseSilentStrangers();
// Puts the listening socket among the sessions, so that a program waiting to
// connect wakes the server as a program's message does, and is taken by
// ServeReadySessions.
void WatchListener(int listener);
// A program on a connection made otherwise, for tests and the fuzzer: one
// served at once, or one that has to introduce itself first.
void AddClientForTesting(pid_t pid, control::UniqueFd fd);
void AddStrangerForTesting(pid_t pid, control::UniqueFd fd);
// Reads and applies what the programs sent since, a bounded amount each:
// those in `readable`, or every one; the ones that have gone or broke the
// protocol are removed.
void ServeAll();
void Serve(const std::vector<pid_t>& readable);
// The descriptor that turns readable when any program's session does (or a
// program waits to connect), and the serving of those that are.
int SessionsFd();
void ServeReadySessions();

// The pixels that programs changed are taken (copied out of their shared
// memory into the surfaces the screen is composed from) once a frame, and
// before the server answers from the screen; a program tells the server
// only when its earlier damage has been taken, so a run of repaints within
// a frame costs it one message.
bool DamageWaiting();
void TakeDamage(Client& c);
void TakeAllDamage();
// Moves the foreground to the newest activation (foreground.cpp).
void SettleForeground();

// The table through which the screen reaches the programs' windows.
const display::wm::WindowManager& RemoteManager();
// The verbs that the server answers for programs and tools besides the
// screen's: "windows", "show", "foreground".
void RegisterProgramVerbs();
// Answers a program's call N on its session (program_verbs.cpp).
void AnswerCall(Client& caller, uint32_t serial, const protocol::Call& call);

// Sends each program its next input when it has handled the one before.
void SendQueuedInput();

}  // namespace sim::devserver
