// The main dialog's procedure: every message after start-up arrives here and
// is handed to the part of the program that deals with it.
#include "app/app.h"
#include "codec/codec.h"
#include "panel/sliders.h"
#include "panel/stylus.h"
#include "profiles/profiles.h"
#include "skin/draw.h"
#include "skin/skin.h"
#include "tray/tray.h"

namespace {

INT_PTR OnInitDialog(HWND window) {
    InitTray(window);
    SetForegroundWindow(window);
    SHFullScreen(window, SHFS_HIDESIPBUTTON);
    return 1;
}

// After a rotation the panel is rebuilt for the orientation now in force.
void RebuildForRotation() {
    ReleaseSkin();
    ReadCodecSettings();
    LayoutSliders();
    LoadSkin();
    InvalidateRect(MainDialog, nullptr, TRUE);
}

INT_PTR OnCommand(WORD command) {
    switch (command) {
        case IDOK:
        case IDCANCEL:
            EndProgram();
            return 1;
        case TrayMenuProfile1:
        case TrayMenuProfile2:
        case TrayMenuProfile3:
        case TrayMenuProfile4:
            LoadProfile(command - TrayMenuProfile1 + 1);
            return 0;
        case TrayMenuShow:
            RemoveTrayIcon();
            SetForegroundWindow(MainDialog);
            return 0;
        case TrayMenuExit:
            RemoveTrayIcon();
            EndProgram();
            return 1;
        default:
            return 0;
    }
}

// The stylus position travels as two unsigned 16-bit halves.
int StylusX(LPARAM lParam) {
    return LOWORD(lParam);
}
int StylusY(LPARAM lParam) {
    return HIWORD(lParam);
}

}  // namespace

INT_PTR CALLBACK MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_ACTIVE) RestoreFromTray();
            return 0;
        case WM_PAINT:
            return PaintPanel(window);
        case WM_SETTINGCHANGE:
            if (wParam == SETTINGCHANGE_RESET) RebuildForRotation();
            return 0;
        case WM_INITDIALOG:
            return OnInitDialog(window);
        case WM_COMMAND:
            return OnCommand(LOWORD(wParam));
        case WM_MOUSEMOVE:
            OnPanelDrag(StylusX(lParam), StylusY(lParam));
            return 0;
        case WM_LBUTTONDOWN:
            OnPanelTap(StylusX(lParam), StylusY(lParam));
            return 0;
        case WM_LBUTTONUP:
            OnPanelRelease(StylusX(lParam), StylusY(lParam));
            return 0;
        case TrayCallbackMessage:
            ShowTrayMenu(window);
            return 0;
        default:
            return 0;
    }
}
