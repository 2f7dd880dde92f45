// Finding the running copy of this executable and bringing it forward.
#include <cwchar>

#include "app/app.h"

namespace {

const int ModulePathCapacity = 260;
const int NoteCapacity = 96;

// Says what a second start did, for the person who started it: on the
// simulated device the debug output is the terminal.
void ReportRunningCopy(HWND window) {
    WCHAR note[NoteCapacity] = {};
    DWORD processId = 0;
    if (window != nullptr) GetWindowThreadProcessId(window, &processId);
    if (processId != 0) {
        wsprintfW(note, L"mirelo: already running (pid %lu); brought it to the front\n", processId);
    } else {
        wsprintfW(note, L"mirelo: another copy is already running\n");
    }
    OutputDebugStringW(note);
}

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
    if (search.foundWindow == nullptr) {
        ReportRunningCopy(nullptr);
        return;
    }
    // The lowest bit asks for the window's owned windows to come forward with it.
    HWND window = (HWND)((UINT_PTR)search.foundWindow | 1);
    ShowWindow(window, SW_MAXIMIZE);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    ReportRunningCopy(search.foundWindow);
}
