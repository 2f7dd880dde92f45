// The window-manager table of the device server: the screen composes, shows
// the bar of and routes input to the programs' published windows. Input goes
// to the program that owns the window under the stylus (and, once the stylus
// went down on it, the moves and the up as well), which handles it through
// its own window manager; the reply comes once it has done so.
#include <unistd.h>

#include "clients.h"
#include "core/text.h"
#include "display/display.h"
#include "display/navbar.h"

namespace sim::devserver {
namespace {

namespace published = display::published;
using display::wm::Layer;
using display::wm::Stylus;

// As long as mirelo-device waits for a program to handle its input.
constexpr int kInputTimeoutMs = 30000;
constexpr int kSyncTimeoutMs = 5000;

pid_t g_capture = 0;  // the program that took the stylus down
bool g_synced = false;

std::string HandleWord(HWND window) {
    return std::to_string(reinterpret_cast<uintptr_t>(window));
}

// Hands a request to a program and takes what it published meanwhile. A
// program that ends while handling it has handled it.
bool Forward(pid_t pid, std::vector<std::string> words) {
    control::Reply reply;
    control::CallResult result =
        control::Exchange(pid, control::Request{std::move(words), {}}, &reply, kInputTimeoutMs);
    Serve(pid);
    // What the program drew meanwhile is taken by the next query's sync.
    g_synced = false;
    return result == control::CallResult::Closed ||
           (result == control::CallResult::Replied && reply.status == 0);
}

bool Inside(const published::Window& w, int x, int y) {
    return x >= w.x && x < w.x + w.width && y >= w.y && y < w.y + w.height;
}

Client* MenuOwner() {
    for (auto& [pid, c] : Clients()) {
        if (c->state.menu) return c.get();
    }
    return nullptr;
}

// The program whose shown window lies topmost under the point.
pid_t ProgramAt(int x, int y) {
    for (const Placed& p : ZOrder()) {
        if (p.window->shown && p.window->kind != published::Kind::Menu && Inside(*p.window, x, y)) {
            return p.client->pid;
        }
    }
    return 0;
}

std::vector<std::string> Point(const char* kind, int x, int y) {
    return {"screen-input", kind, std::to_string(x), std::to_string(y)};
}

void PressOk() {
    if (Client* c = Foreground()) Forward(c->pid, {"screen-input", "ok"});
}

void Down(int x, int y) {
    SyncAll();
    g_capture = 0;
    if (Client* c = MenuOwner()) {
        g_capture = c->pid;
    } else if (y < display::BarHeight()) {
        display::TapBar(x, y, PressOk);
        return;
    } else {
        g_capture = ProgramAt(x, y);
    }
    if (g_capture != 0) Forward(g_capture, Point("down", x, y));
}

void StylusEvent(Stylus kind, int x, int y) {
    switch (kind) {
        case Stylus::Down:
            Down(x, y);
            break;
        case Stylus::Move:
            if (pid_t target = g_capture ? g_capture : ProgramAt(x, y)) {
                Forward(target, Point("move", x, y));
            }
            break;
        case Stylus::Up:
            if (pid_t target = std::exchange(g_capture, 0)) Forward(target, Point("up", x, y));
            break;
    }
}

std::vector<Layer> ScreenLayers() {
    std::vector<Layer> layers;
    std::vector<Layer> menus;
    std::vector<Placed> order = ZOrder();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const published::Window& w = *it->window;
        auto mirror = it->client->surfaces.find(w.handle);
        if (!w.shown || mirror == it->client->surfaces.end()) continue;
        bool menu = w.kind == published::Kind::Menu;
        (menu ? menus : layers).push_back(Layer{&mirror->second->copy, w.x, w.y, menu});
    }
    layers.insert(layers.end(), menus.begin(), menus.end());
    return layers;
}

std::vector<display::wm::WindowInfo> TopLevelWindows(bool) {
    SyncAll();
    Client* foreground = Foreground();
    std::vector<display::wm::WindowInfo> list;
    for (const Placed& p : ZOrder()) {
        const published::Window& w = *p.window;
        if (w.kind != published::Kind::Dialog) continue;
        display::wm::WindowInfo info;
        info.handle = w.handle;
        info.pid = p.client->pid;
        info.title = w.title;
        info.shown = w.shown;
        info.foreground = p.client == foreground && p.client->state.active == w.handle;
        info.client = RECT{w.x, w.y, w.width, w.height};
        list.push_back(info);
    }
    return list;
}

display::wm::NavBarState CurrentNavBar() {
    Client* c = Foreground();
    return c ? c->state.bar : display::wm::NavBarState{};
}

// The program of the topmost open box.
Client* BoxOwner() {
    for (const Placed& p : ZOrder()) {
        if (p.window->kind == published::Kind::Box && p.client->state.box) return p.client;
    }
    return nullptr;
}

std::optional<display::wm::BoxInfo> OpenBox() {
    SyncAll();
    Client* c = BoxOwner();
    return c ? c->state.box : std::nullopt;
}

bool DismissBox() {
    SyncAll();
    Client* c = BoxOwner();
    return c && Forward(c->pid, {"screen-input", "dismiss"});
}

std::optional<std::vector<display::wm::MenuItemInfo>> OpenMenu() {
    SyncAll();
    Client* c = MenuOwner();
    return c ? c->state.menu : std::nullopt;
}

bool PickMenuItem(const std::wstring& text) {
    Client* c = MenuOwner();
    return c && Forward(c->pid, {"screen-input", "pick", ToUtf8(text)});
}

void EscapeKey() {
    SyncAll();
    Client* c = MenuOwner();
    if (c == nullptr) c = Foreground();
    if (c != nullptr) Forward(c->pid, {"screen-input", "escape"});
}

bool PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Client* c = OwnerOf(window);
    return c &&
           Forward(c->pid, {"screen-input", "post", HandleWord(window), std::to_string(message),
                            std::to_string(wParam), std::to_string(lParam)});
}

bool IsOwnWindow(HWND window) {
    return OwnerOf(window) != nullptr;
}

void Nothing() {}
void NothingResized(bool) {}
void NoIdleHook(std::function<void()>) {}

const display::wm::WindowManager kManager = {
    ScreenLayers, TopLevelWindows, CurrentNavBar, StylusEvent,  EscapeKey,   OpenBox,
    DismissBox,   OpenMenu,        PickMenuItem,  PostToWindow, IsOwnWindow, NothingResized,
    Nothing,      Nothing,         NoIdleHook,    SyncAll,
};

}  // namespace

const display::wm::WindowManager& RemoteManager() {
    return kManager;
}

void SyncAll() {
    if (g_synced) return;
    g_synced = true;
    std::vector<pid_t> pids;
    for (const auto& [pid, c] : Clients()) pids.push_back(pid);
    for (pid_t pid : pids) {
        control::Reply reply;
        control::Call(pid, control::Request{{"screen-sync"}, {}}, &reply, kSyncTimeoutMs);
        Serve(pid);
        if (Client* c = ClientOf(pid)) TakeDamage(*c);
    }
}

void NewTurn() {
    g_synced = false;
}

}  // namespace sim::devserver
