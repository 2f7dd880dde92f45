// The programs connected to the device server and what each has published:
// its windows, their pixels (mapped from the memory the program shares), its
// active window, box, menu and tray icons.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <vector>

#include "control/control.h"
#include "control/session.h"
#include "core/surface.h"
#include "display/published.h"
#include "display/window_manager.h"

namespace sim::devserver {

// A window's pixels: the program's shared memory, mapped read-only, and the
// copy that the screen is composed from.
struct Mirror {
    Mirror() = default;
    Mirror(const Mirror&) = delete;
    Mirror& operator=(const Mirror&) = delete;
    ~Mirror();
    uint8_t* map = nullptr;
    size_t size = 0;
    Surface copy;
};

struct Client {
    pid_t pid = 0;
    control::Session session;
    display::published::State state;
    std::map<HWND, std::unique_ptr<Mirror>> surfaces;
    std::map<uint64_t, HICON> icons;  // the program's icon handles -> ours
    uint64_t activatedAt = 0;         // when its active window came to the top
};

// One window of the device with its program, for the z-order.
struct Placed {
    Client* client;
    const display::published::Window* window;
};

std::map<pid_t, std::unique_ptr<Client>>& Clients();
Client* ClientOf(pid_t pid);
Client* OwnerOf(HWND window);

// Every window of every program, topmost first.
std::vector<Placed> ZOrder();
// The program whose active window is the device's foreground, or null.
Client* Foreground();

// Takes the programs waiting to connect.
void AcceptAll(int listener);
// Applies what each program sent since; the ones that have gone are removed.
void ServeAll();
void Serve(pid_t pid);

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
// Asks every program to publish what it shows now, once per request served.
void SyncAll();
void NewTurn();

}  // namespace sim::devserver
