// What the parts of Mirelo share about the application itself: the main
// dialog, the instance, the display scale and the screen's orientation, and
// the one way the program ends.
#pragma once

#include "ceplatform.h"

// The main dialog; null until its creation call has returned.
extern HWND MainDialog;
// The instance handle WinMain was given, kept once this copy goes on to run.
extern HINSTANCE AppInstance;
// 1 on a VGA frame buffer, 2 on a narrower one; every VGA layout constant K
// of the panel is used as K / DisplayScale.
extern int DisplayScale;

// Dialog template and tray icon carried by the executable.
const WORD MainDialogTemplateId = 101;
const WORD TrayIconId = 109;

// Handed through the window enumeration while looking for a running copy.
struct InstanceSearch {
    const WCHAR* ownPath;
    HWND foundWindow;
};

BOOL CALLBACK MatchInstanceWindow(HWND window, LPARAM search);
// Brings the running copy of this executable forward, when one is found.
void BringRunningCopyForward(const WCHAR* ownPath);

// Sets DisplayScale from the width the frame buffer reports.
void DetectDisplayScale();
// Landscape when the screen is wider than high; a square screen is portrait.
bool IsLandscapeScreen();

// Ends the process at once with exit code 0; nothing is released first.
void EndProgram();

INT_PTR CALLBACK MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
