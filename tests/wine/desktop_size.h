// Sets the desktop's size, as a turn of the handheld's screen does; returns
// what the display settings answer (DISP_CHANGE_SUCCESSFUL when taken).
#pragma once

#include <windows.h>

inline LONG SetDesktopSize(int width, int height) {
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    mode.dmPelsWidth = static_cast<DWORD>(width);
    mode.dmPelsHeight = static_cast<DWORD>(height);
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    return ChangeDisplaySettingsExW(nullptr, &mode, nullptr, 0, nullptr);
}
