#define CE_SHIM_IMPLEMENTATION
#include "dialog_fit.h"

#include <commctrl.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "ceplatform.h"

namespace ce_shim {
namespace {

constexpr UINT_PTR kSubclassId = 0x4D524C46;  // one subclass of ours a window

struct Fitting {
    bool quarterVga;  // fixed when the dialog is made, as the program's scale is
    bool landscape;   // the orientation the window was last fitted to
    // The program's icon at the caption's two sizes, loaded for this window
    // (a shared icon would be the first size asked for, whatever the size).
    HICON icons[2] = {nullptr, nullptr};
    ~Fitting() {
        for (HICON icon : icons) {
            if (icon != nullptr) DestroyIcon(icon);
        }
    }
};

struct Pending {
    DLGPROC programProc = nullptr;
    HINSTANCE instance = nullptr;
};

// The dialog being made on this thread: its procedure is the program's as
// soon as it gets its first look at the window.
thread_local Pending g_pending;

bool DesktopIsLandscape() {
    return GetSystemMetrics(SM_CXSCREEN) > GetSystemMetrics(SM_CYSCREEN);
}

// A minimised window comes back at its normal place and size, which a resize
// while it is minimised leaves as they were: the new size goes into that
// normal place instead, with the frame the window's styles give it, kept on
// the work area as a shown window is. The window stays minimised, and hidden
// if it was.
void FitNormalPlace(HWND window, SIZE client, const RECT& work) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!GetWindowPlacement(window, &placement)) return;
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const auto extended = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    RECT frame{0, 0, client.cx, client.cy};
    AdjustWindowRectEx(&frame, style, FALSE, extended);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    // The normal place is counted from the work area's corner, but a tool
    // window's, which is counted from the screen's.
    const bool tool = (extended & WS_EX_TOOLWINDOW) != 0;
    const int left = tool ? work.left : 0, top = tool ? work.top : 0;
    const int right = left + (work.right - work.left), bottom = top + (work.bottom - work.top);
    RECT& normal = placement.rcNormalPosition;
    const int x = std::max<int>(std::min<int>(normal.left, right - width), left + frame.left);
    const int y = std::max<int>(std::min<int>(normal.top, bottom - height), top);
    normal = RECT{x, y, x + width, y + height};
    placement.showCmd = IsWindowVisible(window) ? SW_SHOWMINNOACTIVE : SW_HIDE;
    SetWindowPlacement(window, &placement);
}

void Fit(HWND window, Fitting& fitting) {
    fitting.landscape = DesktopIsLandscape();
    SIZE client = HandheldClientSize(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                     fitting.quarterVga);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    if (IsIconic(window)) {
        FitNormalPlace(window, client, work);
        return;
    }
    RECT outer{}, inner{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &inner);
    // The frame is what the window has beyond its client area, whatever the
    // desktop's theme makes of the caption and the borders.
    const int width = client.cx + (outer.right - outer.left) - (inner.right - inner.left);
    const int height = client.cy + (outer.bottom - outer.top) - (inner.bottom - inner.top);
    // The whole client area stays on the desktop's work area where it fits,
    // and so does the caption: a frame wider than the desktop leaves its
    // border off the edge rather than the panel.
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    const int border = origin.x - outer.left;
    int x = std::max<int>(std::min<int>(outer.left, work.right - width), work.left - border);
    int y = std::max<int>(std::min<int>(outer.top, work.bottom - height), work.top);
    SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The icon group the shell shows for the executable: the first one it holds.
// A name handed to the enumeration lasts only as long as the call, so it is
// copied; a numbered group is kept as its number.
struct IconGroup {
    bool found = false;
    WORD number = 0;
    std::wstring name;
    LPCWSTR Id() const { return name.empty() ? MAKEINTRESOURCEW(number) : name.c_str(); }
};

BOOL CALLBACK TakeFirstIconGroup(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) {
    auto* group = reinterpret_cast<IconGroup*>(found);
    group->found = true;
    if (IS_INTRESOURCE(name)) {
        group->number = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    } else {
        group->name = name;
    }
    return FALSE;
}

void GiveProgramIcon(HWND window, HINSTANCE instance, Fitting& fitting) {
    if (SendMessageW(window, WM_GETICON, ICON_BIG, 0) != 0) return;
    IconGroup group;
    EnumResourceNamesW(instance, RT_GROUP_ICON, TakeFirstIconGroup,
                       reinterpret_cast<LONG_PTR>(&group));
    if (!group.found) return;
    const struct {
        WPARAM which;
        int width, height;
    } sizes[] = {{ICON_BIG, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)},
                 {ICON_SMALL, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON)}};
    for (size_t i = 0; i < std::size(sizes); ++i) {
        auto icon = static_cast<HICON>(
            LoadImageW(instance, group.Id(), IMAGE_ICON, sizes[i].width, sizes[i].height, 0));
        if (icon == nullptr) continue;
        fitting.icons[i] = icon;
        SendMessageW(window, WM_SETICON, sizes[i].which, reinterpret_cast<LPARAM>(icon));
    }
}

LRESULT CALLBACK FittedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                  DWORD_PTR data) {
    auto* fitting = reinterpret_cast<Fitting*>(data);
    switch (message) {
        case WM_DISPLAYCHANGE:
            // The desktop turned: the program hears it as the handheld's
            // rotation does, and the window follows in that notice.
            if (DesktopIsLandscape() != fitting->landscape) {
                SendMessageW(window, WM_SETTINGCHANGE, SETTINGCHANGE_RESET, 0);
            }
            break;
        case WM_SETTINGCHANGE:
            // The handheld has resized its dialogs by the time it tells them.
            if (wParam == SETTINGCHANGE_RESET) Fit(window, *fitting);
            break;
        case WM_NCDESTROY:
            RemoveWindowSubclass(window, FittedWindowProc, kSubclassId);
            delete fitting;
            break;
        default:
            break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

INT_PTR CALLBACK FirstLookProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    const Pending pending = g_pending;
    if (pending.programProc == nullptr) return FALSE;
    if (message != WM_INITDIALOG) return pending.programProc(dialog, message, wParam, lParam);
    g_pending = {};
    SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(pending.programProc));
    auto* fitting = new Fitting{GetSystemMetrics(SM_CXSCREEN) < 480, false};
    if (SetWindowSubclass(dialog, FittedWindowProc, kSubclassId,
                          reinterpret_cast<DWORD_PTR>(fitting))) {
        Fit(dialog, *fitting);
        GiveProgramIcon(dialog, pending.instance, *fitting);
    } else {
        delete fitting;
    }
    return pending.programProc(dialog, message, wParam, lParam);
}

}  // namespace

SIZE HandheldClientSize(int desktopWidth, int desktopHeight, bool quarterVga) {
    const int scale = quarterVga ? 2 : 1;
    const int barHeight = 52 / scale;
    const int shortSide = 480 / scale, longSide = 640 / scale;
    if (desktopWidth > desktopHeight) return SIZE{longSide, shortSide - barHeight};
    return SIZE{shortSide, longSide - barHeight};
}

HWND CreateFittedDialog(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, DLGPROC dialogProc,
                        LPARAM initParam) {
    if (dialogProc == nullptr) {
        return CreateDialogIndirectParamW(instance, dialogTemplate, nullptr, dialogProc, initParam);
    }
    const Pending saved = g_pending;  // a dialog made while another is being made
    g_pending = {dialogProc, instance};
    HWND dialog =
        CreateDialogIndirectParamW(instance, dialogTemplate, nullptr, FirstLookProc, initParam);
    g_pending = saved;
    return dialog;
}

}  // namespace ce_shim
