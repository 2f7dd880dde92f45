// The tray icon that stands in the notification area while the panel is
// hidden, and its popup menu.
#pragma once

#include "ceplatform.h"

// What the shell sends the dialog when the tray icon is tapped.
const UINT TrayCallbackMessage = WM_USER + 1;

// Command ids of the tray menu's items.
const UINT TrayMenuProfile1 = 1401;
const UINT TrayMenuProfile2 = 1402;
const UINT TrayMenuProfile3 = 1403;
const UINT TrayMenuProfile4 = 1404;
const UINT TrayMenuShow = 1405;
const UINT TrayMenuExit = 1406;

extern NOTIFYICONDATA TrayIconData;
extern HMENU TrayMenu;

// Prepares the icon's record for window and builds the menu; shows nothing.
void InitTray(HWND window);
// Puts the icon in the tray and hides the panel.
void HideToTray();
// Takes the icon out of the tray and shows the panel.
void RestoreFromTray();
// Opens the menu at the bottom-right corner of a VGA (or half VGA) screen.
void ShowTrayMenu(HWND window);
void RemoveTrayIcon();

// Where the menu's bottom-left corner is asked to go; the platform pulls the
// menu back inside the screen.
POINT TrayMenuAnchor();
