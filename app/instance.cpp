// Finding the running copy of this executable and bringing it forward.
#include <cwchar>

#include "app/app.h"

namespace {

const int ModulePathCapacity = 260;

}  // namespace

BOOL CALLBACK MatchInstanceWindow(HWND window, LPARAM search) {
    InstanceSearch* instanceSearch = (InstanceSearch*)search;
    WCHAR windowPath[ModulePathCapacity] = {};
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == 0) return 1;
    // The module argument names another process's executable on this platform.
    if (GetModuleFileNameW((HMODULE)(UINT_PTR)processId, windowPath, ModulePathCapacity) == 0) {
        return 1;
    }
    if (wcscmp(windowPath, instanceSearch->ownPath) != 0) return 1;
    instanceSearch->foundWindow = window;
    return 0;
}

void BringRunningCopyForward(const WCHAR* ownPath) {
    InstanceSearch search = {ownPath, nullptr};
    EnumWindows(MatchInstanceWindow, (LPARAM)&search);
    if (search.foundWindow == nullptr) return;
    // The lowest bit asks for the window's owned windows to come forward with it.
    HWND window = (HWND)((UINT_PTR)search.foundWindow | 1);
    ShowWindow(window, SW_MAXIMIZE);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
}
