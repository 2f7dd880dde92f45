// The window-manager table of the device server: the screen composes, shows
// the bar of and routes input to the programs' published windows, and the
// device's verbs are answered from what each program published last. Input
// is queued for the program that owns the window under the stylus (and,
// once the stylus went down on it, the moves and the up as well), which
// handles it through its own window manager; the verb's reply goes once it
// has done so (input_queue.h).
#include <unistd.h>

#include "clients.h"
#include "core/text.h"
#include "display/display.h"
#include "display/navbar.h"
#include "input_queue.h"
#include "protocol/routing.h"

namespace sim::devserver {
namespace {

using display::wm::Layer;
using display::wm::Stylus;
using protocol::Input;
using protocol::InputKind;
using protocol::Route;
using protocol::RoutedEvent;
using protocol::RoutedWindow;
using protocol::ScreenRecord;

// Kept as a pid, not a pointer, and looked up again at each use, so it may outlast its program. It
// is 0 after a press that went to the bar or to nobody.
pid_t g_capture = 0;  // the program that took the stylus down

// The entries point into the published records and keep ZOrder's order, topmost first. They are
// built for one routing decision and not kept.
std::vector<RoutedWindow> RoutedWindows() {
    std::vector<RoutedWindow> windows;
    for (const Placed& p : ZOrder()) windows.push_back(RoutedWindow{p.client->pid, p.window});
    return windows;
}

// The program of the topmost open menu. A menu whose program has not
// handled its input within the bound is closed by the server: it takes no
// more taps, and the program is told to close it once it goes on.
Client* MenuOwner() {
    std::vector<pid_t> closed;
    long long now = control::NowMs();
    for (auto& [pid, c] : Clients()) {
        if (c->state.menu && !c->menuClosed && c->inFlightSerial != 0 &&
            now - c->inFlightSince >= kAnswerMs) {
            c->menuClosed = true;
            protocol::Input escape;
            escape.kind = InputKind::Escape;
            QueueInput(*c, escape, false);
        }
        if (!c->state.menu || c->menuClosed) closed.push_back(pid);
    }
    return ClientOf(protocol::TopmostMenuOwner(RoutedWindows(), closed));
}

// The record is gathered anew for each event. It only views `windows`, which therefore has to live
// until RouteEvent returns.
Route RouteNow(RoutedEvent event, int x, int y) {
    std::vector<RoutedWindow> windows = RoutedWindows();
    Client* menu = MenuOwner();
    Client* foreground = Foreground();
    ScreenRecord screen{windows, display::BarHeight(), menu ? menu->pid : 0,
                        foreground ? foreground->pid : 0, g_capture};
    return RouteEvent(screen, event, x, y);
}

// Queues the input as awaited, so the next held reply waits for it. A pid that has no client any
// more is dropped silently.
void Give(pid_t pid, const Input& input) {
    if (Client* c = ClientOf(pid)) QueueInput(*c, input);
}

Input At(InputKind kind, int x, int y) {
    Input input;
    input.kind = kind;
    input.x = x;
    input.y = y;
    return input;
}

// True means that the press was queued for a program, not that the program has handled it.
bool PressOk() {
    Route route = RouteNow(RoutedEvent::Ok, 0, 0);
    if (route.to != Route::To::Program) return false;
    Give(route.pid, At(InputKind::Ok, 0, 0));
    return true;
}

void StylusEvent(Stylus kind, int x, int y) {
    RoutedEvent event = kind == Stylus::Down   ? RoutedEvent::Down
                        : kind == Stylus::Move ? RoutedEvent::Move
                                               : RoutedEvent::Up;
    // Routed before g_capture changes: an up after a press on program 12 still carries capture 12,
    // and only then is it reset to 0. Clearing it first would lose the program that is owed the
    // up.
    Route route = RouteNow(event, x, y);
    if (kind == Stylus::Down) g_capture = route.to == Route::To::Program ? route.pid : 0;
    if (kind == Stylus::Up) g_capture = 0;
    if (route.to == Route::To::Bar) {
        display::TapBar(x, y, [] { PressOk(); });
        return;
    }
    if (route.to != Route::To::Program) return;
    InputKind input = kind == Stylus::Down   ? InputKind::Down
                      : kind == Stylus::Move ? InputKind::Move
                                             : InputKind::Up;
    Give(route.pid, At(input, x, y));
}

// ZOrder runs topmost first and the layers bottom first, with menus moved above everything else:
// window A, menu M, window B becomes B, A, M. Each layer points at the client's own copy of the
// pixels, so the list must not outlive that copy.
std::vector<Layer> ScreenLayers() {
    std::vector<Layer> layers;
    std::vector<Layer> menus;
    const std::vector<Placed>& order = ZOrder();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const protocol::Window& w = *it->window;
        auto mirror = it->client->surfaces.find(w.handle);
        // A window may be published as shown before it has a surface here; there is nothing to
        // compose for it yet.
        if (!w.shown || mirror == it->client->surfaces.end()) continue;
        bool menu = w.kind == protocol::Kind::Menu;
        (menu ? menus : layers)
            .push_back(Layer{&mirror->second->copy, w.client.x, w.client.y, menu});
    }
    layers.insert(layers.end(), menus.begin(), menus.end());
    return layers;
}

// Built again only when a record or the set of programs changed.
const std::vector<display::wm::WindowRecord>& TopLevelWindows(bool) {
    // Callers get a reference to this one list, and a later call refills it once Generation() has
    // moved on.
    static std::vector<display::wm::WindowRecord> list;
    static uint64_t builtFor = 0;
    if (builtFor == Generation()) return list;
    list.clear();
    for (const Placed& p : ZOrder()) {
        if (p.window->kind == protocol::Kind::Dialog) list.push_back(*p.window);
    }
    builtFor = Generation();
    return list;
}

HWND ForegroundWindow() {
    Client* c = Foreground();
    return c ? c->state.active : nullptr;
}

display::wm::NavBarState CurrentNavBar() {
    Client* c = Foreground();
    return c ? c->state.bar : display::wm::NavBarState{};
}

// The program of the topmost open box.
Client* BoxOwner() {
    // Both the box window and the box's details are required; a program that has published just
    // one of them is passed over for the next one down.
    for (const Placed& p : ZOrder()) {
        if (p.window->kind == protocol::Kind::Box && p.client->state.box) return p.client;
    }
    return nullptr;
}

std::optional<display::wm::BoxInfo> OpenBox() {
    Client* c = BoxOwner();
    return c ? c->state.box : std::nullopt;
}

// True says that a box was open and its dismissal is queued; the box stays in the record until its
// program publishes again.
bool DismissBox() {
    Client* c = BoxOwner();
    if (c == nullptr) return false;
    Give(c->pid, At(InputKind::Dismiss, 0, 0));
    return true;
}

std::optional<std::vector<display::wm::MenuItemInfo>> OpenMenu() {
    Client* c = MenuOwner();
    return c ? c->state.menu : std::nullopt;
}

bool PickMenuItem(const std::wstring& text) {
    Client* c = MenuOwner();
    if (c == nullptr) return false;
    // Only a text the menu lists is sent on. The text must match exactly, and it alone is sent, so
    // two items with the same text are not told apart here.
    bool listed = false;
    for (const display::wm::MenuItemInfo& item : *c->state.menu)
        listed = listed || item.text == text;
    if (!listed) return false;
    Input pick = At(InputKind::Pick, 0, 0);
    pick.text = ToUtf8(text);
    Give(c->pid, pick);
    return true;
}

void EscapeKey() {
    Client* c = MenuOwner();
    // An open menu gets the key even when its program is not the foreground.
    if (c == nullptr) c = Foreground();
    if (c != nullptr) Give(c->pid, At(InputKind::Escape, 0, 0));
}

// True means queued for the window's program; false, that no program owns the window.
bool PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Client* c = OwnerOf(window);
    if (c == nullptr) return false;
    Input post = At(InputKind::Post, 0, 0);
    post.window = reinterpret_cast<uintptr_t>(window);
    post.message = message;
    post.wParam = wParam;
    post.lParam = lParam;
    Give(c->pid, post);
    return true;
}

bool IsOwnWindow(HWND window) {
    return OwnerOf(window) != nullptr;
}

// Every program follows the screen; with `settingChange` its windows are told.
void ScreenResized(bool settingChange) {
    // The new size travels as x and y, the flag as `message`. It is awaited from every program, so
    // a reply held after a resize waits for them all.
    Input size = At(InputKind::Resize, display::ScreenWidth(), display::ScreenHeight());
    size.message = settingChange ? 1 : 0;
    for (auto& [pid, c] : Clients()) QueueInput(*c, size);
}

void Nothing() {}
void NoIdleHook(std::function<void()>) {}

void Reply(control::PendingId pending, control::Reply reply, const std::string& verb) {
    ReplyWhenHandled(pending, std::move(reply), verb);
}

// Filled by position, so the order must follow the fields of WindowManager. DismissBox and PressOk
// have the same signature: swapping them would still compile.
const display::wm::WindowManager kManager = {
    ScreenLayers,  TopLevelWindows, ForegroundWindow, CurrentNavBar, StylusEvent,  EscapeKey,
    OpenBox,       DismissBox,      OpenMenu,         PickMenuItem,  PostToWindow, IsOwnWindow,
    ScreenResized, Nothing,         NoIdleHook,       TakeAllDamage, PressOk,      Reply,
};

}  // namespace

const display::wm::WindowManager& RemoteManager() {
    return kManager;
}

}  // namespace sim::devserver
