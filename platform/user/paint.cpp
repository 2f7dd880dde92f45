// Invalid areas, painting and the DCs onto windows and the screen.
#include <algorithm>
#include <vector>

#include "display/display.h"
#include "gdi/gdi_internal.h"
#include "user_internal.h"
#include "window.h"

namespace sim::user {
namespace {

// The window and screen DCs handed out and not yet released: a handful at
// most, so a plain list.
std::vector<HDC>& LiveDCs() {
    static std::vector<HDC> dcs;
    return dcs;
}

// The callback carries the handle, not the pointer, and looks it up at each change, so a change
// reported after the window has gone is dropped.
HDC WindowDC(Window* w) {
    auto changed = [](void* window, const RECT& rect) {
        if (Window* target = Find(static_cast<HWND>(window))) ClientChanged(target, rect);
    };
    HDC dc = gdi::CreateSurfaceDC(&w->client, {changed, w->handle});
    if (dc) LiveDCs().push_back(dc);
    return dc;
}

// The last entry fills the gap, as order does not matter: releasing a from {a, b, c} leaves {c,
// b}. A DC that is not listed is left alone and gives false, so releasing one twice does not
// destroy it twice.
bool ReleaseTrackedDC(HDC dc) {
    std::vector<HDC>& live = LiveDCs();
    auto it = std::find(live.begin(), live.end(), dc);
    if (it == live.end()) return false;
    *it = live.back();
    live.pop_back();
    gdi::DestroySurfaceDC(dc);
    return true;
}

}  // namespace

void ReleaseAllDCsForTesting() {
    for (HDC dc : LiveDCs()) gdi::DestroySurfaceDC(dc);
    LiveDCs().clear();
}

}  // namespace sim::user

using namespace sim::user;

// Takes a window of any kind, while the painting calls below accept dialogs only.
BOOL GetClientRect(HWND window, LPRECT rect) {
    Window* w = Find(window);
    if (w == nullptr || rect == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *rect = w->ClientRect();
    return TRUE;
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    // A null window means every dialog, each invalidated whole: the caller's rectangle is not
    // used.
    if (window == nullptr) {
        for (Window* w : ZOrder()) {
            if (w->kind == WindowKind::Dialog) Invalidate(w, nullptr, erase != FALSE);
        }
        return TRUE;
    }
    Window* w = Find(window);
    if (w == nullptr || w->kind != WindowKind::Dialog) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Invalidate(w, rect, erase != FALSE);
    return TRUE;
}

HDC BeginPaint(HWND window, LPPAINTSTRUCT paint) {
    Window* w = Find(window);
    if (w == nullptr || paint == nullptr || w->kind != WindowKind::Dialog) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    *paint = PAINTSTRUCT{};
    // With nothing invalid the rectangle is empty, yet the caller still gets a DC to release
    // through EndPaint.
    paint->rcPaint = w->invalid ? w->invalidRect : RECT{0, 0, 0, 0};
    bool erase = w->erase;
    // Validated before the erase, so that what is invalidated while painting
    // is painted again.
    w->invalid = false;
    w->erase = false;
    paint->hdc = WindowDC(w);
    if (erase) {
        // The procedure is called directly and draws through the DC made above, so the DC must
        // exist first. A nonzero answer means the background is done; zero sets fErase, which
        // leaves the erasing to the program. When no erase was asked for, fErase stays FALSE.
        LRESULT erased =
            CallWindowProcedure(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0);
        paint->fErase = erased ? FALSE : TRUE;
    }
    return paint->hdc;
}

// BeginPaint has already validated the window, so only the DC is left to give back, and the window
// argument is not needed.
BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
    if (paint != nullptr && paint->hdc != nullptr) ReleaseTrackedDC(paint->hdc);
    return TRUE;
}

HDC GetDC(HWND window) {
    if (window == nullptr) {
        // Drawing on the screen itself is reported straight to the display, with no window to look
        // up. The DC joins the same list, so ReleaseDC treats both kinds alike.
        auto changed = [](void*, const RECT& r) { sim::display::ScreenPixelsChanged(r); };
        HDC dc = sim::gdi::CreateSurfaceDC(&sim::display::ScreenSurface(), {changed, nullptr});
        if (dc) LiveDCs().push_back(dc);
        return dc;
    }
    Window* w = Find(window);
    if (w == nullptr || w->kind != WindowKind::Dialog) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return WindowDC(w);
}

// The list alone identifies the DC; one that is not on it gives 0.
int ReleaseDC(HWND, HDC dc) {
    return ReleaseTrackedDC(dc) ? 1 : 0;
}

// The size is asked of the display at each call, so it follows a resized screen; any other index
// gives 0.
int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN:
            return sim::display::ScreenWidth();
        case SM_CYSCREEN:
            return sim::display::ScreenHeight();
        default:
            return 0;
    }
}
