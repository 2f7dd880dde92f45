/*
 * Keeps this process's windows in a table that owns them, keyed by handle, beside a topmost-first
 * list of plain pointers into it. Create enters a window in both and Destroy removes it from both,
 * so the two agree. Invalidate gathers what must be repainted and ClientChanged what has been
 * drawn, each as one bounding rectangle. Creating, destroying and posting take the table lock;
 * Find and the z-order functions do not, so they belong on the windows' own thread.
 */
#include "window.h"

#include <unistd.h>

#include <algorithm>
#include <map>

#include "display/display.h"
#include "protocol/messages.h"
#include "protocol/record.h"
#include "screen_client.h"
#include "user_internal.h"

namespace sim::user {
namespace {

constexpr int kPidShift = display::wm::kHandlePidShift;
constexpr int kNumberShift = display::wm::kHandleNumberShift;
// The largest number that fits in the bits between the two shifts, so a masked number cannot reach
// the process bits.
constexpr uint32_t kMaxNumber = (1u << (kPidShift - kNumberShift)) - 1;

std::map<HWND, std::unique_ptr<Window>>& Table() {
    static std::map<HWND, std::unique_ptr<Window>> table;
    return table;
}
// Guards the table against threads that post to a window while the
// user-interface thread creates or destroys windows.
std::mutex g_tableLock;
std::vector<Window*> g_zOrder;
uint32_t g_nextNumber = 1;

// Climbs the owner chain, so indirect ownership counts too. The climb ends at a null owner or at a
// handle that is no longer in the table.
bool OwnedBy(const Window* window, HWND owner) {
    for (HWND h = window->owner; h != nullptr;) {
        if (h == owner) return true;
        const Window* up = Find(h);
        h = up ? up->owner : nullptr;
    }
    return false;
}

}  // namespace

HWND MakeWindowHandle(pid_t pid, uint32_t number) {
    // The cast comes before the shift so that the process id is shifted at pointer width.
    auto value = (static_cast<uintptr_t>(pid) << kPidShift) |
                 (static_cast<uintptr_t>(number & kMaxNumber) << kNumberShift);
    return reinterpret_cast<HWND>(value);
}

pid_t HandleProcess(HWND window) {
    return display::wm::ProcessOfHandle(window);
}

HWND StripHandleFlag(HWND window) {
    // Clears the lowest bit: 0x1235 becomes 0x1234, and an even handle is unchanged.
    return reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(window) & ~uintptr_t{1});
}

// The window found last: most lookups in a row are for the same window.
struct LastFound {
    HWND handle = nullptr;
    Window* window = nullptr;
} g_lastFound;

Window* Find(HWND handle) {
    // An empty cache holds a null handle, so null is kept from matching it. Misses are not
    // remembered.
    if (handle != nullptr && handle == g_lastFound.handle) return g_lastFound.window;
    auto it = Table().find(handle);
    if (it == Table().end()) return nullptr;
    g_lastFound = LastFound{handle, it->second.get()};
    return g_lastFound.window;
}

bool IsOwnWindow(HWND window) {
    return Find(window) != nullptr;
}

Window* Create(WindowKind kind) {
    auto window = std::make_unique<Window>();
    uint32_t number = g_nextNumber;
    // Wraps from kMaxNumber to 1, so number 0 is not handed out.
    g_nextNumber = g_nextNumber == kMaxNumber ? 1 : g_nextNumber + 1;
    window->handle = MakeWindowHandle(getpid(), number);
    window->kind = kind;
    window->queue = CurrentQueueShared();
    window->raised = protocol::MonotonicNow();
    Window* raw = window.get();
    std::lock_guard guard(g_tableLock);
    if (g_lastFound.handle == raw->handle) g_lastFound = LastFound{};
    Table()[raw->handle] = std::move(window);
    g_zOrder.insert(g_zOrder.begin(), raw);
    return raw;
}

void Destroy(Window* window) {
    std::lock_guard guard(g_tableLock);
    // The list and the cache hold plain pointers, so both let go before the erase below frees the
    // window.
    g_zOrder.erase(std::remove(g_zOrder.begin(), g_zOrder.end(), window), g_zOrder.end());
    if (g_lastFound.window == window) g_lastFound = LastFound{};
    Table().erase(window->handle);
}

void DestroyAll() {
    std::lock_guard guard(g_tableLock);
    g_zOrder.clear();
    g_lastFound = LastFound{};
    Table().clear();
}

bool EnqueueForWindow(HWND handle, const MSG& msg) {
    // The window cannot go while the table is held, so its queue is used in
    // place; a queue's own lock is only ever taken after the table's.
    std::lock_guard guard(g_tableLock);
    // Searches the table directly because Find would write the unlocked g_lastFound from a foreign
    // thread.
    auto it = Table().find(handle);
    if (it == Table().end()) return false;
    Enqueue(*it->second->queue, msg);
    return true;
}

const std::vector<Window*>& ZOrder() {
    return g_zOrder;
}

void BringToTop(Window* window) {
    // The window and the windows it owns move up together, owned ones above.
    std::vector<Window*> moving;
    std::vector<Window*> staying;
    for (Window* w : g_zOrder) {
        (w == window || OwnedBy(w, window->handle) ? moving : staying).push_back(w);
    }
    // With z-order A, D1, W, D2 and W owning both D windows, moving becomes D1, D2, W and the
    // final order is D1, D2, W, A.
    std::stable_partition(moving.begin(), moving.end(), [&](Window* w) { return w != window; });
    uint64_t now = protocol::MonotonicNow();
    // Gives distinct stamps that fall from the top: three windows get now+3, now+2 and now+1.
    for (size_t i = 0; i < moving.size(); ++i) moving[i]->raised = now + moving.size() - i;
    g_zOrder = moving;
    g_zOrder.insert(g_zOrder.end(), staying.begin(), staying.end());
}

void PlaceOnScreen(Window* window) {
    int bar = display::BarHeight();
    int width = display::ScreenWidth();
    int height = std::max(0, display::ScreenHeight() - bar);
    window->x = 0;
    window->y = bar;
    if (window->client.width != width || window->client.height != height) {
        if (!ShareClientArea(window, width, height)) {
            window->client.Allocate(width, height, PixelFormat::Rgb565);
        }
        // Follows the resize because Invalidate clips to the current client size.
        Invalidate(window, nullptr, true);
    }
}

void Invalidate(Window* window, const RECT* rect, bool erase) {
    RECT area = window->ClientRect();
    if (rect != nullptr) {
        area.left = std::max(area.left, rect->left);
        area.top = std::max(area.top, rect->top);
        area.right = std::min(area.right, rect->right);
        area.bottom = std::min(area.bottom, rect->bottom);
    }
    // An empty or wholly clipped area leaves earlier invalidation and the erase flag untouched.
    if (area.left >= area.right || area.top >= area.bottom) return;
    if (!window->invalid) {
        window->invalidRect = area;
    } else {
        RECT& u = window->invalidRect;
        // Grows to the bounding box: (0,0,10,10) and (20,20,30,30) give (0,0,30,30).
        u.left = std::min(u.left, area.left);
        u.top = std::min(u.top, area.top);
        u.right = std::max(u.right, area.right);
        u.bottom = std::max(u.bottom, area.bottom);
    }
    window->invalid = true;
    // Once asked for, erasing stays requested even if later calls pass false.
    window->erase = window->erase || erase;
}

void ClientChanged(Window* window, const RECT& rect) {
    RECT& d = window->damage;
    // Empty damage is replaced, since a union with its zeros would stretch the box to the origin.
    d = d.left >= d.right || d.top >= d.bottom
            ? rect
            : RECT{std::min(d.left, rect.left), std::min(d.top, rect.top),
                   std::max(d.right, rect.right), std::max(d.bottom, rect.bottom)};
    // A hidden window still accumulates damage; just the display notice is skipped.
    if (!window->Shown()) return;
    display::WindowPixelsChanged(RECT{rect.left + window->x, rect.top + window->y,
                                      rect.right + window->x, rect.bottom + window->y});
}

bool RecordFullScreen(HWND window, DWORD state) {
    Window* w = Find(window);
    if (w == nullptr || w->kind != WindowKind::Dialog) return false;
    w->fullScreenFlags = state;
    return true;
}

DWORD FullScreenState(HWND window) {
    Window* w = Find(window);
    return w ? w->fullScreenFlags : 0;
}

std::vector<Layer> ScreenLayers() {
    std::vector<Layer> layers;
    std::vector<Layer> menus;
    // Walks from the bottom up so that later layers lie above earlier ones; menus are held back
    // and appended last, above every other window whatever their z-order.
    for (auto it = g_zOrder.rbegin(); it != g_zOrder.rend(); ++it) {
        const Window* w = *it;
        if (!w->Shown()) continue;
        bool menu = w->kind == WindowKind::Menu;
        (menu ? menus : layers).push_back(Layer{&w->client, w->x, w->y, menu});
    }
    layers.insert(layers.end(), menus.begin(), menus.end());
    return layers;
}

}  // namespace sim::user
