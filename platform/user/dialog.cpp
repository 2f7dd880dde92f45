// Dialogs from templates, the default dialog class and the dialog manager.
#include <string_view>

#include "core/dialog_template.h"
#include "display/display.h"
#include "kernel/process.h"
#include "screen_client.h"
#include "user_internal.h"
#include "window.h"

namespace sim::user {
namespace {

// The background the default dialog class erases to.
constexpr uint16_t kDialogColour = 0xFFFF;

// The caption, surrogate pairs joined; a lone half is kept as it is.
std::wstring CaptionText(std::u16string_view units) {
    std::wstring out;
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            // A high half followed by a low half makes one character, and the increment skips the
            // low half: 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        }
        out += static_cast<wchar_t>(c);
    }
    return out;
}

void EraseBackground(Window* w) {
    for (int y = 0; y < w->client.height; ++y) {
        uint16_t* row = w->client.Row565(y);
        std::fill(row, row + w->client.width, kDialogColour);
    }
    ClientChanged(w, w->ClientRect());
}

// Reached only when the dialog procedure returned 0. It takes the handle, not the window, because
// that procedure may have destroyed the window.
LRESULT DefaultDialogHandling(HWND handle, UINT message) {
    switch (message) {
        case WM_ERASEBKGND:
            if (Window* w = Find(handle)) EraseBackground(w);
            return 1;
        case WM_PAINT: {
            // By the Win32 rules this pair validates the update region; without it WM_PAINT would
            // keep coming.
            PAINTSTRUCT paint{};
            BeginPaint(handle, &paint);
            EndPaint(handle, &paint);
            return 0;
        }
        case WM_CLOSE:
            // Closing destroys nothing here: it becomes a cancel command, and the dialog procedure
            // decides what follows.
            SendMessageW(handle, WM_COMMAND, IDCANCEL, 0);
            return 0;
        default:
            return 0;
    }
}

}  // namespace

LRESULT CallWindowProcedure(Window* window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window->kind != WindowKind::Dialog) return 0;
    // Copied before the call, since the procedure may destroy the window; `window` must not be
    // touched afterwards.
    HWND handle = window->handle;
    INT_PTR result = window->dialogProc ? window->dialogProc(handle, message, wParam, lParam) : 0;
    if (result != 0) return result;
    return DefaultDialogHandling(handle, message);
}

}  // namespace sim::user

using namespace sim::user;

HWND CreateDialogIndirectParamW(HINSTANCE, LPCDLGTEMPLATEW dialogTemplate, HWND parent,
                                DLGPROC dialogProc, LPARAM initParam) {
    if (dialogTemplate == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    sim::dialogs::DialogTemplate t;
    // The caller gives no length, so the longest template bounds the read, which goes no further
    // than the caption.
    if (!sim::dialogs::ReadDialogTemplate(
            {reinterpret_cast<const uint8_t*>(dialogTemplate), sim::dialogs::kLongestTemplate},
            sim::dialogs::Extent::ToCaption, &t)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    sim::user::InstallWindowManager();
    sim::kernel::SetStartNote("");  // it shows a window after all

    Window* w = Create(WindowKind::Dialog);
    w->dialogProc = dialogProc;
    w->title = CaptionText(t.caption);
    // Visibility is held back so that WM_INITDIALOG runs before the dialog is shown; ShowWindow
    // below acts on the template's own flag.
    w->style = t.style & ~static_cast<DWORD>(WS_VISIBLE);
    w->exStyle = t.exStyle;
    parent = StripHandleFlag(parent);
    // An unknown parent does not fail the call; the dialog just has no owner.
    w->owner = Find(parent) ? parent : nullptr;
    PlaceOnScreen(w);

    HWND handle = w->handle;
    if (dialogProc) dialogProc(handle, WM_INITDIALOG, 0, initParam);
    // Looked up again because WM_INITDIALOG may have destroyed the dialog.
    if ((t.style & WS_VISIBLE) && Find(handle)) ShowWindow(handle, SW_SHOWNORMAL);
    return handle;
}

// TRUE means the message was dealt with here, dispatch included, so the caller must not dispatch
// it again.
BOOL IsDialogMessageW(HWND dialog, LPMSG msg) {
    if (dialog == nullptr || msg == nullptr || msg->hwnd != dialog) return FALSE;
    Window* w = Find(dialog);
    if (w == nullptr || w->kind != WindowKind::Dialog) return FALSE;
    switch (msg->message) {
        case WM_KEYDOWN:
            if (msg->wParam == VK_ESCAPE) {
                SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                return TRUE;
            }
            break;
        case WM_CHAR:
            // The key press has already sent the cancel command, so its character is swallowed.
            if (msg->wParam == VK_ESCAPE) return TRUE;
            break;
        default:
            break;
    }
    DispatchMessageW(msg);
    return TRUE;
}
