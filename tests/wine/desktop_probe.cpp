// Looks at the desktop from inside Windows for the end-to-end test: where a
// window's client area lies on the screen, whether it is shown, which message
// box is open. The input itself comes from outside, through the X server.
//
//   desktop_probe window TITLE                 one line about the window, exit 1 if none
//   desktop_probe wait TITLE STATE MS          STATE: shown, hidden or gone; exit 1 on time-out
//   desktop_probe box                          "caption<TAB>text" of the open message box
//   desktop_probe wait-box MS | wait-no-box MS
//   desktop_probe wait-paint TITLE MS          prints "ready", waits until the window's
//                                              client area shows something other than the
//                                              dialog background, then prints the time
//                                              (Unix milliseconds)
//   desktop_probe close-button TITLE           "x y": a screen point on the caption's close
//                                              button
//   desktop_probe menu-items MS                waits for an open popup menu and prints "x y",
//                                              one line per item with text, top to bottom
//   desktop_probe tray-point MS                waits for the taskbar, then prints "x y":
//                                              the first notification icon, at its right end
//   desktop_probe reg SUBKEY NAME              "type=T size=N data=HEX" of a value of
//                                              HKEY_CURRENT_USER
//   desktop_probe caption-icon TITLE EXE       "match=F": the best share of the pixels of
//                                              EXE's first icon, small, that the caption
//                                              shows at one place
//   desktop_probe display W H                  sets the desktop's size, as a turn of the
//                                              screen does; exit 1 when refused
//   desktop_probe notify TITLE                 sends the window the handheld's rotation
//                                              notice (WM_SETTINGCHANGE 0x3002)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "desktop_size.h"

namespace {

constexpr int kMessageTextId = 0xFFFF;  // the static that holds a message box's text
constexpr DWORD kPollMs = 5;

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

std::wstring TextOf(HWND window) {
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

struct TitleSearch {
    const wchar_t* title;
    HWND found;
};

BOOL CALLBACK MatchTitle(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<TitleSearch*>(parameter);
    if (TextOf(window) != search->title) return TRUE;
    search->found = window;
    return FALSE;
}

HWND FindTopLevel(const wchar_t* title) {
    TitleSearch search{title, nullptr};
    EnumWindows(MatchTitle, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

BOOL CALLBACK MatchMessageBox(HWND window, LPARAM parameter) {
    if (!IsWindowVisible(window) || ClassOf(window) != L"#32770") return TRUE;
    if (!GetDlgItem(window, kMessageTextId)) return TRUE;
    *reinterpret_cast<HWND*>(parameter) = window;
    return FALSE;
}

HWND FindMessageBox() {
    HWND found = nullptr;
    EnumWindows(MatchMessageBox, reinterpret_cast<LPARAM>(&found));
    return found;
}

RECT ClientOnScreen(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    return {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
}

void PrintWindow(HWND window) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    const RECT client = ClientOnScreen(window);
    std::printf("visible=%d iconic=%d foreground=%d client=%ld,%ld,%ld,%ld pid=%lu\n",
                IsWindowVisible(window) ? 1 : 0, IsIconic(window) ? 1 : 0,
                GetForegroundWindow() == window ? 1 : 0, client.left, client.top,
                client.right - client.left, client.bottom - client.top, processId);
}

bool InState(HWND window, const wchar_t* state) {
    if (std::wcscmp(state, L"gone") == 0) return window == nullptr;
    if (!window) return false;
    const bool shown = IsWindowVisible(window) && !IsIconic(window);
    return std::wcscmp(state, L"shown") == 0 ? shown : !shown;
}

template <typename Condition>
bool WaitFor(DWORD timeoutMs, Condition condition) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!condition()) {
        if (GetTickCount64() >= deadline) return false;
        Sleep(kPollMs);
    }
    return true;
}

long long UnixMilliseconds() {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    ULARGE_INTEGER ticks;
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    constexpr unsigned long long kUnixEpochIn100ns = 116444736000000000ull;
    return static_cast<long long>((ticks.QuadPart - kUnixEpochIn100ns) / 10000);
}

// True once the middle of the client area is painted with something other
// than the colour the dialog manager erases it with.
bool ClientPainted(HWND window) {
    if (!IsWindowVisible(window) || IsIconic(window)) return false;
    const RECT client = ClientOnScreen(window);
    if (client.right <= client.left || client.bottom <= client.top) return false;
    HDC screen = GetDC(nullptr);
    const COLORREF pixel =
        GetPixel(screen, (client.left + client.right) / 2, (client.top + client.bottom) / 2);
    ReleaseDC(nullptr, screen);
    return pixel != CLR_INVALID && pixel != GetSysColor(COLOR_BTNFACE);
}

// A screen point of the window that the window itself calls its close
// button, or nothing when no such point lies on the screen.
bool FindCloseButton(HWND window, POINT* point) {
    RECT frame{};
    GetWindowRect(window, &frame);
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    for (int y = frame.top; y < frame.top + 60 && y < frame.bottom; ++y) {
        for (int x = frame.right - 1; x > frame.right - 80 && x >= frame.left; --x) {
            if (x < 0 || y < 0 || x >= screenWidth || y >= screenHeight) continue;
            const LRESULT hit = SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y));
            if (hit == HTCLOSE) {
                // Aim at the middle of the button's row of hits.
                int left = x;
                while (left > frame.left &&
                       SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(left - 1, y)) == HTCLOSE) {
                    --left;
                }
                *point = {(left + x) / 2, y + 4};
                return true;
            }
        }
    }
    return false;
}

BOOL CALLBACK MatchMenu(HWND window, LPARAM parameter) {
    if (!IsWindowVisible(window) || ClassOf(window) != L"#32768") return TRUE;
    *reinterpret_cast<HWND*>(parameter) = window;
    return FALSE;
}

HWND FindMenu() {
    HWND found = nullptr;
    EnumWindows(MatchMenu, reinterpret_cast<LPARAM>(&found));
    return found;
}

// The rows of the screen inside the rectangle, copied once as 32-bit pixels.
std::vector<DWORD> GrabScreen(const RECT& area) {
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP section = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, section);
    BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    GdiFlush();
    std::vector<DWORD> pixels(static_cast<const DWORD*>(bits),
                              static_cast<const DWORD*>(bits) + width * height);
    SelectObject(memory, old);
    DeleteObject(section);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

bool IsTextPixel(DWORD pixel) {
    const int red = (pixel >> 16) & 0xFF;
    const int green = (pixel >> 8) & 0xFF;
    const int blue = pixel & 0xFF;
    return red < 0x60 && green < 0x60 && blue < 0x60;
}

// The items with text are the bands of rows that hold dark text pixels; the
// separators are light grey lines and hold none. Prints each band's middle.
void PrintMenuItems(HWND menu) {
    RECT area{};
    GetWindowRect(menu, &area);
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (width <= 8 || height <= 8) return;
    const std::vector<DWORD> pixels = GrabScreen(area);
    int bandStart = -1;
    for (int y = 0; y <= height; ++y) {
        bool text = false;
        // The frame's dark edge is left out.
        for (int x = 3; y < height && x < width - 3 && !text; ++x) {
            text = IsTextPixel(pixels[y * width + x]);
        }
        if (y > 1 && y < height - 2 && text && bandStart < 0) bandStart = y;
        if ((!text || y >= height - 2) && bandStart >= 0) {
            std::printf("%ld %ld\n", area.left + width / 2, area.top + (bandStart + y - 1) / 2);
            bandStart = -1;
        }
    }
}

int PrintValue(const wchar_t* subKey, const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 1;
    BYTE data[256] = {};
    DWORD size = sizeof data;
    DWORD type = 0;
    const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, data, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return 1;
    std::printf("type=%lu size=%lu data=", type, size);
    for (DWORD i = 0; i < size; ++i) std::printf("%02x", data[i]);
    std::printf("\n");
    return 0;
}

// The icon drawn at its size over `background`, one pixel a word.
std::vector<DWORD> Drawn(HICON icon, int size, COLORREF background) {
    const RECT area{0, 0, size, size};
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = size;
    info.bmiHeader.biHeight = -size;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP section = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, section);
    HBRUSH brush = CreateSolidBrush(background);
    FillRect(memory, &area, brush);
    DeleteObject(brush);
    DrawIconEx(memory, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
    GdiFlush();
    std::vector<DWORD> pixels(static_cast<const DWORD*>(bits),
                              static_cast<const DWORD*>(bits) + size * size);
    SelectObject(memory, old);
    DeleteObject(section);
    DeleteDC(memory);
    return pixels;
}

// The name lasts only as long as the call: it is copied (a number as "#N").
BOOL CALLBACK TakeFirstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) {
    auto* copy = reinterpret_cast<std::wstring*>(found);
    *copy = IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name))
                                 : std::wstring(name);
    return FALSE;
}

// The share of the icon's pixels that the screen shows at `at` in `strip`.
double Matching(const std::vector<DWORD>& strip, int stripWidth, const std::vector<DWORD>& icon,
                int size, POINT at) {
    int same = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            DWORD shown = strip[static_cast<size_t>((at.y + y) * stripWidth + at.x + x)];
            same += (shown & 0xFFFFFF) == (icon[static_cast<size_t>(y * size + x)] & 0xFFFFFF);
        }
    }
    return static_cast<double>(same) / (size * size);
}

// Whether the window's caption shows the executable's own small icon: the
// caption strip is searched for the icon of the executable's first icon
// group, drawn at the small size over the caption's colour. The window's
// icon cannot be asked for from another process under every Windows.
int PrintCaptionIcon(HWND window, const wchar_t* executable) {
    HMODULE module = LoadLibraryExW(executable, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) return 1;
    std::wstring name;
    EnumResourceNamesW(module, RT_GROUP_ICON, TakeFirstName, reinterpret_cast<LONG_PTR>(&name));
    const int size = GetSystemMetrics(SM_CXSMICON);
    HICON own =
        name.empty()
            ? nullptr
            : static_cast<HICON>(LoadImageW(module, name.c_str(), IMAGE_ICON, size, size, 0));
    FreeLibrary(module);
    if (!own) return 1;
    const std::vector<DWORD> icon = Drawn(own, size, GetSysColor(COLOR_ACTIVECAPTION));
    DestroyIcon(own);
    RECT outer{};
    GetWindowRect(window, &outer);
    const RECT client = ClientOnScreen(window);
    const RECT caption{outer.left, outer.top, outer.right, client.top};
    const int width = caption.right - caption.left, height = caption.bottom - caption.top;
    double best = 0;
    if (width >= size && height >= size) {
        const std::vector<DWORD> strip = GrabScreen(caption);
        for (int y = 0; y + size <= height; ++y) {
            for (int x = 0; x + size <= width / 4; ++x) {
                best = std::max(best, Matching(strip, width, icon, size, POINT{x, y}));
            }
        }
    }
    std::printf("match=%.2f\n", best);
    return 0;
}

int SetDisplaySize(int width, int height) {
    const LONG result = SetDesktopSize(width, height);
    if (result != DISP_CHANGE_SUCCESSFUL) std::fprintf(stderr, "refused: %ld\n", result);
    std::printf("%d %d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    return result == DISP_CHANGE_SUCCESSFUL ? 0 : 1;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: desktop_probe window|wait|box|wait-box|wait-no-box|wait-paint ...\n");
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return Usage();
    const std::wstring verb = argv[1];
    if (verb == L"window" && argc == 3) {
        HWND window = FindTopLevel(argv[2]);
        if (!window) return 1;
        PrintWindow(window);
        return 0;
    }
    if (verb == L"wait" && argc == 5) {
        const wchar_t* title = argv[2];
        const wchar_t* state = argv[3];
        HWND window = nullptr;
        const bool reached = WaitFor(std::wcstoul(argv[4], nullptr, 10), [&] {
            window = FindTopLevel(title);
            return InState(window, state);
        });
        if (window) PrintWindow(window);
        return reached ? 0 : 1;
    }
    if (verb == L"box" && argc == 2) {
        HWND box = FindMessageBox();
        if (!box) return 1;
        wchar_t text[512] = {};
        GetDlgItemTextW(box, kMessageTextId, text, 512);
        std::printf("%s\t%s\n", Utf8(TextOf(box)).c_str(), Utf8(text).c_str());
        return 0;
    }
    if ((verb == L"wait-box" || verb == L"wait-no-box") && argc == 3) {
        const bool wanted = verb == L"wait-box";
        return WaitFor(std::wcstoul(argv[2], nullptr, 10),
                       [&] { return (FindMessageBox() != nullptr) == wanted; })
                   ? 0
                   : 1;
    }
    if (verb == L"wait-paint" && argc == 4) {
        std::printf("ready\n");
        std::fflush(stdout);
        const wchar_t* title = argv[2];
        const bool painted = WaitFor(std::wcstoul(argv[3], nullptr, 10), [&] {
            HWND window = FindTopLevel(title);
            return window && ClientPainted(window);
        });
        if (!painted) return 1;
        std::printf("%lld\n", UnixMilliseconds());
        return 0;
    }
    if (verb == L"close-button" && argc == 3) {
        HWND window = FindTopLevel(argv[2]);
        POINT point{};
        if (!window || !FindCloseButton(window, &point)) return 1;
        std::printf("%ld %ld\n", point.x, point.y);
        return 0;
    }
    if (verb == L"menu-items" && argc == 3) {
        HWND menu = nullptr;
        if (!WaitFor(std::wcstoul(argv[2], nullptr, 10), [&] { return (menu = FindMenu()); })) {
            return 1;
        }
        Sleep(100);  // the menu is shown before its items are drawn
        PrintMenuItems(menu);
        return 0;
    }
    if (verb == L"tray-point" && argc == 3) {
        // The notification area fills the taskbar from its right end; its
        // icons are drawn by the taskbar itself and are no windows.
        HWND taskbar = nullptr;
        const bool shown = WaitFor(std::wcstoul(argv[2], nullptr, 10), [&] {
            taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
            return taskbar && IsWindowVisible(taskbar);
        });
        RECT bar{};
        if (!shown || !GetWindowRect(taskbar, &bar)) return 1;
        const int iconWidth = GetSystemMetrics(SM_CXSMICON);
        std::printf("%ld %ld\n", bar.right - 2 - iconWidth / 2, (bar.top + bar.bottom) / 2);
        return 0;
    }
    if (verb == L"reg" && argc == 4) return PrintValue(argv[2], argv[3]);
    if (verb == L"caption-icon" && argc == 4) {
        HWND window = FindTopLevel(argv[2]);
        return window ? PrintCaptionIcon(window, argv[3]) : 1;
    }
    if (verb == L"display" && argc == 4) {
        return SetDisplaySize(_wtoi(argv[2]), _wtoi(argv[3]));
    }
    if (verb == L"notify" && argc == 3) {
        HWND window = FindTopLevel(argv[2]);
        if (!window) return 1;
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(window, WM_SETTINGCHANGE, 0x3002, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
        return 0;
    }
    return Usage();
}
