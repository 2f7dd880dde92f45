// A small program of the device for the tests that need real processes. It
// says on standard output, one line each, what its dialog receives.
//   PROBE_MODE=panel (default): a dialog "Probe" with the caption's ok button;
//     a tap high in it opens a message box, one at its left edge hides it;
//     where the stylus moves or comes up it draws a small black square.
//   PROBE_MODE=finder: brings the other process's window forward as a second
//     copy of a program does, and says what the calls returned.
//   PROBE_MODE=tray: the panel with a tray icon (id 7) whose tap opens the
//     message box.
// With PROBE_LOG set, the lines go to that file instead.
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "sim/ce_api.h"

namespace {

constexpr UINT kTrayId = 7;
constexpr UINT kTrayMessage = WM_USER + 7;

HWND g_dialog = nullptr;

FILE* Out() {
    static FILE* out = [] {
        const char* log = std::getenv("PROBE_LOG");
        FILE* file = log ? std::fopen(log, "a") : nullptr;
        return file ? file : stdout;
    }();
    return out;
}

void Say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(Out(), format, args);
    va_end(args);
    std::fprintf(Out(), "\n");
    std::fflush(Out());
}

void AddTrayIcon(HWND w) {
    NOTIFYICONDATA data{};
    data.cbSize = sizeof data;
    data.hWnd = w;
    data.uID = kTrayId;
    data.uFlags = NIF_MESSAGE;
    data.uCallbackMessage = kTrayMessage;
    Shell_NotifyIcon(NIM_ADD, &data);
}

bool TrayMode() {
    const char* mode = std::getenv("PROBE_MODE");
    return mode && std::string(mode) == "tray";
}

HWND Flagged(HWND w) {
    return reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(w) | 1);
}

// A black square of kMark pixels with its corner at the stylus.
constexpr int kMark = 16;
void MarkAt(HWND w, int x, int y) {
    HDC window = GetDC(w);
    HDC mark = CreateCompatibleDC(window);
    HBITMAP black = CreateCompatibleBitmap(window, kMark, kMark);
    SelectObject(mark, black);
    BitBlt(window, x, y, kMark, kMark, mark, 0, 0, SRCCOPY);
    DeleteDC(mark);
    DeleteObject(black);
    ReleaseDC(w, window);
}

INT_PTR CALLBACK ProbeProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            SetForegroundWindow(w);
            if (TrayMode()) AddTrayIcon(w);
            return TRUE;
        case kTrayMessage:
            Say("tray %u %x", static_cast<unsigned>(wParam), static_cast<unsigned>(lParam));
            MessageBoxW(w, L"Probe says hello", L"Probe", MB_ICONHAND);
            Say("box closed");
            return TRUE;
        case WM_ACTIVATE:
            Say("activate %u", LOWORD(wParam));
            if (LOWORD(wParam) == WA_ACTIVE && g_dialog) ShowWindow(g_dialog, SW_SHOW);
            return FALSE;
        case WM_LBUTTONDOWN:
            // Slow on purpose: the tool's reply must wait for this.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            Say("down %u %u", LOWORD(lParam), HIWORD(lParam));
            if (HIWORD(lParam) < 100) {
                MessageBoxW(w, L"Probe says hello", L"Probe", MB_ICONHAND);
                Say("box closed");
            } else if (LOWORD(lParam) < 50) {
                ShowWindow(g_dialog, SW_MINIMIZE);
                ShowWindow(g_dialog, SW_HIDE);
                Say("hidden");
            }
            return FALSE;
        case WM_MOUSEMOVE:
            MarkAt(w, LOWORD(lParam), HIWORD(lParam));
            return FALSE;
        case WM_LBUTTONUP:
            Say("up %u %u", LOWORD(lParam), HIWORD(lParam));
            MarkAt(w, LOWORD(lParam), HIWORD(lParam));
            return FALSE;
        case WM_SETTINGCHANGE:
            Say("settingchange %x %d %d", static_cast<unsigned>(wParam),
                GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
            return FALSE;
        case WM_COMMAND:
            Say("command %u", LOWORD(wParam));
            PostQuitMessage(10 + LOWORD(wParam));
            return TRUE;
        default:
            return FALSE;
    }
}

std::vector<uint8_t> Template() {
    std::vector<uint8_t> bytes;
    auto word = [&](uint16_t v) {
        bytes.push_back(static_cast<uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    };
    const uint32_t style = 0x10C80440;
    word(style & 0xFFFF), word(style >> 16);
    word(0), word(0x8000);  // the caption's ok button
    word(0), word(0), word(0), word(360), word(396);
    word(0), word(0);
    for (char c : std::string("Probe")) word(static_cast<uint16_t>(c));
    word(0);
    word(8);
    for (char c : std::string("System")) word(static_cast<uint16_t>(c));
    word(0);
    return bytes;
}

int Panel() {
    std::vector<uint8_t> bytes = Template();
    g_dialog = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()),
                                          nullptr, ProbeProc, 0);
    if (g_dialog == nullptr) return 1;
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) == 1) {
        if (!IsDialogMessageW(g_dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return static_cast<int>(msg.wParam);
}

int Finder() {
    Say("screen %d %d", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    std::vector<HWND> windows;
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    for (HWND w : windows) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == 0 || pid == static_cast<DWORD>(getpid())) continue;
        Say("window %u", pid);
        BOOL maximised = ShowWindow(Flagged(w), SW_MAXIMIZE);
        BOOL shown = ShowWindow(Flagged(w), SW_SHOW);
        BOOL foreground = SetForegroundWindow(Flagged(w));
        Say("calls %d %d %d", maximised, shown, foreground);
    }
    Say("done");
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    const char* mode = std::getenv("PROBE_MODE");
    return mode && std::string(mode) == "finder" ? Finder() : Panel();
}
