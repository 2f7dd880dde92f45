// Dialogs from templates, the default dialog class and the dialog manager.
#include <cstring>

#include "display/display.h"
#include "kernel/process.h"
#include "screen_client.h"
#include "user_internal.h"
#include "window.h"

namespace sim::user {
namespace {

// The background the default dialog class erases to.
constexpr uint16_t kDialogColour = 0xFFFF;

struct DialogTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    std::wstring title;
};

class TemplateReader {
  public:
    explicit TemplateReader(const uint8_t* p) : p_(p) {}
    uint16_t Word() {
        uint16_t v;
        std::memcpy(&v, p_, sizeof v);
        p_ += sizeof v;
        return v;
    }
    uint32_t Dword() {
        uint32_t v;
        std::memcpy(&v, p_, sizeof v);
        p_ += sizeof v;
        return v;
    }
    void Skip(size_t n) { p_ += n; }
    // A zero-terminated UTF-16 string, surrogate pairs joined.
    std::wstring String() {
        std::wstring out;
        for (uint16_t c = Word(); c != 0; c = Word()) {
            if (c >= 0xD800 && c < 0xDC00) {
                uint16_t low = Word();
                if (low == 0) break;
                out += static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
            } else {
                out += static_cast<wchar_t>(c);
            }
        }
        return out;
    }
    // Menu and class: none (0), an ordinal (0xFFFF, n) or a string.
    void SkipNameOrOrdinal() {
        uint16_t first = Word();
        if (first == 0xFFFF) {
            Word();
        } else if (first != 0) {
            while (Word() != 0) {
            }
        }
    }

  private:
    const uint8_t* p_;
};

// Reads the plain template and its extended form (version 1, 0xFFFF).
DialogTemplate ParseTemplate(const void* data) {
    DialogTemplate t;
    TemplateReader r(static_cast<const uint8_t*>(data));
    uint16_t version = r.Word();
    uint16_t signature = r.Word();
    bool extended = version == 1 && signature == 0xFFFF;
    if (extended) {
        r.Dword();  // help id
        t.exStyle = r.Dword();
        t.style = r.Dword();
    } else {
        t.style = static_cast<DWORD>(version) | (static_cast<DWORD>(signature) << 16);
        t.exStyle = r.Dword();
    }
    r.Skip(2 + 4 * 2);  // item count, x, y, cx, cy
    r.SkipNameOrOrdinal();
    r.SkipNameOrOrdinal();
    t.title = r.String();
    // The font (size and face, weight too in the extended form) plays no
    // part on the device, whose dialogs are drawn by their programs.
    return t;
}

void EraseBackground(Window* w) {
    for (int y = 0; y < w->client.height; ++y) {
        uint16_t* row = w->client.Row565(y);
        std::fill(row, row + w->client.width, kDialogColour);
    }
    ClientChanged(w, w->ClientRect());
}

LRESULT DefaultDialogHandling(HWND handle, UINT message) {
    switch (message) {
        case WM_ERASEBKGND:
            if (Window* w = Find(handle)) EraseBackground(w);
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT paint{};
            BeginPaint(handle, &paint);
            EndPaint(handle, &paint);
            return 0;
        }
        case WM_CLOSE:
            SendMessageW(handle, WM_COMMAND, IDCANCEL, 0);
            return 0;
        default:
            return 0;
    }
}

}  // namespace

LRESULT CallWindowProcedure(Window* window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window->kind != WindowKind::Dialog) return 0;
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
    DialogTemplate t = ParseTemplate(dialogTemplate);
    sim::user::InstallWindowManager();
    sim::kernel::SetStartNote("");  // it shows a window after all

    Window* w = Create(WindowKind::Dialog);
    w->dialogProc = dialogProc;
    w->title = t.title;
    w->style = t.style & ~static_cast<DWORD>(WS_VISIBLE);
    w->exStyle = t.exStyle;
    parent = StripHandleFlag(parent);
    w->owner = Find(parent) ? parent : nullptr;
    PlaceOnScreen(w);

    HWND handle = w->handle;
    if (dialogProc) dialogProc(handle, WM_INITDIALOG, 0, initParam);
    if ((t.style & WS_VISIBLE) && Find(handle)) ShowWindow(handle, SW_SHOWNORMAL);
    return handle;
}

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
            if (msg->wParam == VK_ESCAPE) return TRUE;
            break;
        default:
            break;
    }
    DispatchMessageW(msg);
    return TRUE;
}
