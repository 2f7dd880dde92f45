// The tray icon and its menu.
#include "tray/tray.h"

#include <cstring>

#include "app/app.h"

NOTIFYICONDATA TrayIconData = {};
HMENU TrayMenu = nullptr;

namespace {

const UINT TrayIconUid = 1;

void FillTrayIconData(HWND window) {
    memset(&TrayIconData, 0, sizeof TrayIconData);
    // The record's own size: 152 bytes on the handheld, whose handles are 32
    // bits wide, and what the shell of any other build expects of it.
    TrayIconData.cbSize = sizeof TrayIconData;
    TrayIconData.hWnd = window;
    TrayIconData.uID = TrayIconUid;
    TrayIconData.uFlags = NIF_MESSAGE | NIF_ICON;
    TrayIconData.uCallbackMessage = TrayCallbackMessage;
    TrayIconData.hIcon = LoadIconW(AppInstance, MAKEINTRESOURCEW(TrayIconId));
}

void BuildTrayMenu() {
    TrayMenu = CreatePopupMenu();
    AppendMenuW(TrayMenu, MF_STRING, TrayMenuProfile1, L"Profile 1");
    AppendMenuW(TrayMenu, MF_STRING, TrayMenuProfile2, L"Profile 2");
    AppendMenuW(TrayMenu, MF_STRING, TrayMenuProfile3, L"Profile 3");
    AppendMenuW(TrayMenu, MF_STRING, TrayMenuProfile4, L"Profile 4");
    AppendMenuW(TrayMenu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(TrayMenu, MF_STRING, TrayMenuShow, L"Show");
    AppendMenuW(TrayMenu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(TrayMenu, MF_STRING, TrayMenuExit, L"Exit");
}

}  // namespace

void InitTray(HWND window) {
    FillTrayIconData(window);
    BuildTrayMenu();
}

void HideToTray() {
    Shell_NotifyIcon(NIM_ADD, &TrayIconData);
    ShowWindow(MainDialog, SW_MINIMIZE);
    ShowWindow(MainDialog, SW_HIDE);
}

void RestoreFromTray() {
    RemoveTrayIcon();
    ShowWindow(MainDialog, SW_SHOW);
    SHFullScreen(MainDialog, SHFS_SHOWTASKBAR);
}

void RemoveTrayIcon() {
    Shell_NotifyIcon(NIM_DELETE, &TrayIconData);
}

// Taken from the VGA constants, not from the measured screen.
POINT TrayMenuAnchor() {
    POINT anchor;
    if (IsLandscapeScreen()) {
        anchor.x = 640 / DisplayScale;
        anchor.y = 480 / DisplayScale;
    } else {
        anchor.x = 480 / DisplayScale;
        anchor.y = 640 / DisplayScale;
    }
    return anchor;
}

void ShowTrayMenu(HWND window) {
    POINT anchor = TrayMenuAnchor();
    TrackPopupMenuEx(TrayMenu, TPM_BOTTOMALIGN | TPM_LEFTALIGN, anchor.x, anchor.y, window,
                     nullptr);
}
