// Start-up: one copy per device, the skin, the codec state and the sliders,
// then the main dialog and its message loop.
#include "app/app.h"
#include "codec/codec.h"
#include "panel/sliders.h"
#include "skin/skin.h"

HWND MainDialog = nullptr;
HINSTANCE AppInstance = nullptr;

namespace {

const int ModulePathCapacity = 260;

// True when another copy already holds the program's mutex. The handle is
// kept open for the life of the process: it marks this copy as running.
bool AnotherCopyRuns() {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"mirelo");
    return mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
}

HWND CreateMainDialog() {
    HRSRC found = FindResourceW(AppInstance, MAKEINTRESOURCEW(MainDialogTemplateId), RT_DIALOG);
    LPCDLGTEMPLATEW dialogTemplate = (LPCDLGTEMPLATEW)LoadResource(AppInstance, found);
    return CreateDialogIndirectParamW(AppInstance, dialogTemplate, nullptr, MainDialogProc, 0);
}

int RunMessageLoop() {
    MSG message = {};
    while (GetMessageW(&message, nullptr, 0, 0) == 1) {
        if (!IsDialogMessageW(MainDialog, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return (int)message.wParam;
}

}  // namespace

void EndProgram() {
    TerminateProcess(GetCurrentProcess(), 0);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    WCHAR ownPath[ModulePathCapacity] = {};
    GetModuleFileNameW(nullptr, ownPath, ModulePathCapacity);
    if (AnotherCopyRuns()) {
        BringRunningCopyForward(ownPath);
        return 0;
    }
    AppInstance = instance;
    DetectDisplayScale();
    if (!LoadSkin()) return 0;
    ReadCodecSettings();
    LayoutSliders();
    MainDialog = CreateMainDialog();
    if (MainDialog == nullptr) return 0;
    return RunMessageLoop();
}
