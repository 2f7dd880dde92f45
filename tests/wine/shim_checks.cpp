// Checks of the Windows shim on a real Windows (or Wine): the handheld's calls
// as the program makes them, against what the desktop really does. Prints one
// line per failed check and a closing "N passed, N failed" line; the exit
// code is 1 when anything failed.
//
//   shim_checks [SKIN_JPEG]    SKIN_JPEG: a skin image that must decode
//   shim_checks --idle         (internal) waits to be ended, for the process checks
#include "ceplatform.h"

#include "desktop_size.h"
#include "devices/wave_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Runs the handheld's calls against the desktop and counts the outcomes in two globals, which
// wmain turns into the closing line and the exit code. The checking functions build their own
// input (a second process, dialog templates in memory, patterned bitmaps, BMP files in the temp
// folder) and hand each result to Check, which does not stop the run. The wave driver's checks
// come last and depend on order: the private home is set before the first opening, the fault
// checks end with no fault in force, and the state file is looked at after the driver has been
// used.
int passed = 0;
int failed = 0;

// Counts and returns in both cases, so a caller that needs the checked object afterwards has to
// test it again itself, as the dialog and image checks do. The context is printed on failure and
// left out when empty.
void Check(bool ok, const char* what, const std::string& context = {}) {
    if (ok) {
        ++passed;
        return;
    }
    ++failed;
    std::printf("FAIL %s%s%s\n", what, context.empty() ? "" : ": ", context.c_str());
}

std::string Narrow(const std::wstring& text) {
    std::string out;
    // Anything outside ASCII becomes a question mark: the result is for messages and is not
    // compared with anything.
    for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

std::wstring OwnPath() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

bool EndsWith(const std::wstring& text, const std::wstring& tail) {
    // The length is compared first; without that, a tail longer than the text would make the
    // unsigned subtraction wrap. The comparison itself ignores case.
    return text.size() >= tail.size() &&
           lstrcmpiW(text.c_str() + text.size() - tail.size(), tail.c_str()) == 0;
}

// The shim's GetModuleFileNameW takes a process identifier where a module handle is expected.
// Going through ULONG_PTR widens the 32-bit number with zeros to the size of a handle.
HMODULE ModuleOfProcess(DWORD processId) {
    return reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(processId));
}

// ---------------------------------------------------------------- frame buffer

void CheckFrameBufferEscape() {
    HDC screen = GetDC(nullptr);

    RawFrameBufferInfo info{};
    // The answer is written straight into the record, so its size and field order have to be the
    // ones the handheld's program expects.
    const int result = ExtEscape(screen, GETRAWFRAMEBUFFER, 0, nullptr, sizeof info,
                                 reinterpret_cast<char*>(&info));
    Check(result > 0, "GETRAWFRAMEBUFFER is answered", "result " + std::to_string(result));
    Check(info.cxPixels == GetSystemMetrics(SM_CXSCREEN), "cxPixels is the screen's width",
          std::to_string(info.cxPixels));
    Check(info.cyPixels == GetSystemMetrics(SM_CYSCREEN), "cyPixels is the screen's height",
          std::to_string(info.cyPixels));
    Check(info.pFramePointer == 0, "no frame pointer is handed out");

    // The program reads the width as a 32-bit integer at byte 16.
    int atSixteen = 0;
    // Copies by offset instead of through the field, so that a change in the record's layout shows
    // up here even while cxPixels itself still reads correctly.
    std::memcpy(&atSixteen, reinterpret_cast<const char*>(&info) + 16, sizeof atSixteen);
    Check(atSixteen == GetSystemMetrics(SM_CXSCREEN), "the width lies at byte 16");

    RawFrameBufferInfo untouched{};
    // One byte short is the narrowest miss. The record was zeroed before, so a width other than 0
    // would mean that the refused call wrote into it.
    const int shortResult = ExtEscape(screen, GETRAWFRAMEBUFFER, 0, nullptr, sizeof untouched - 1,
                                      reinterpret_cast<char*>(&untouched));
    Check(shortResult <= 0 && untouched.cxPixels == 0,
          "a record too small is refused and left as it was");

    // QUERYESCSUPPORT takes the number of the escape in question as its input data, hence the
    // address of a variable rather than the constant.
    const DWORD asked = GETRAWFRAMEBUFFER;
    Check(ExtEscape(screen, QUERYESCSUPPORT, sizeof asked, reinterpret_cast<LPCSTR>(&asked), 0,
                    nullptr) == 1,
          "QUERYESCSUPPORT knows the escape");
    const DWORD unknown = 0x7777;
    Check(ExtEscape(screen, QUERYESCSUPPORT, sizeof unknown, reinterpret_cast<LPCSTR>(&unknown), 0,
                    nullptr) == 0,
          "other escapes reach the desktop's driver, which does not know them");

    ReleaseDC(nullptr, screen);
}

// ---------------------------------------------------------------- module paths

// A copy of this program under another name, started and waiting to be ended.
class OtherProcess {
  public:
    OtherProcess() {
        wchar_t folder[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, folder);
        path_ = std::wstring(folder) + L"shim_checks_other.exe";
        // When the copy fails, info_ stays zeroed: Started answers false and End has nothing to
        // do.
        if (!CopyFileW(OwnPath().c_str(), path_.c_str(), FALSE)) return;
        // The quotes keep a temp folder with spaces in its name in one piece. The string is a
        // variable because CreateProcessW may write into the command line it is given.
        std::wstring commandLine = L"\"" + path_ + L"\" --idle";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (CreateProcessW(path_.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                           nullptr, &startup, &info_)) {
            // The thread's handle is of no use here; the process handle is kept for End.
            CloseHandle(info_.hThread);
        }
    }
    ~OtherProcess() {
        // The process has to be gone first, since Windows does not delete the file of a running
        // executable.
        End();
        DeleteFileW(path_.c_str());
    }
    // Two copies would end the same process, close the same handle twice and delete the same file.
    OtherProcess(const OtherProcess&) = delete;
    OtherProcess& operator=(const OtherProcess&) = delete;

    bool Started() const { return info_.hProcess != nullptr; }
    DWORD Id() const { return info_.dwProcessId; }
    const std::wstring& Path() const { return path_; }

    // May be called more than once: the handle is cleared at the end, so the destructor does
    // nothing further after an explicit End. The path and the identifier stay readable.
    void End() {
        if (!info_.hProcess) return;
        TerminateProcess(info_.hProcess, 0);
        // TerminateProcess returns before the process is really gone. The wait, at most 10
        // seconds, lets the caller count on the end having happened.
        WaitForSingleObject(info_.hProcess, 10000);
        CloseHandle(info_.hProcess);
        info_.hProcess = nullptr;
    }

  private:
    std::wstring path_;
    PROCESS_INFORMATION info_{};
};

std::wstring PathOf(HMODULE module) {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    // A failed call gives an empty string, which CheckModulePaths counts as a failure rather than
    // as a path to compare with.
    return length ? std::wstring(path, length) : std::wstring();
}

void CheckModulePaths() {
    const std::wstring own = OwnPath();
    Check(EndsWith(own, L"\\shim_checks.exe"), "the own path names this program", Narrow(own));

    OtherProcess other;
    Check(other.Started(), "a second process starts");

    struct Case {
        const char* what;
        HMODULE module;
        std::wstring expected;
    };
    const Case cases[] = {
        {"no module is the own executable", nullptr, own},
        {"the own module handle", GetModuleHandleW(nullptr), own},
        {"a loaded library's handle", GetModuleHandleW(L"kernel32.dll"),
         PathOf(GetModuleHandleW(L"kernel32.dll"))},
        {"the own process identifier", ModuleOfProcess(GetCurrentProcessId()), own},
        {"another process's identifier", ModuleOfProcess(other.Id()), other.Path()},
    };
    for (const Case& c : cases) {
        wchar_t path[MAX_PATH];
        // The buffer starts full of '#', so a terminator right behind the path must have been put
        // there by the call.
        std::wmemset(path, L'#', MAX_PATH);
        const DWORD length = GetModuleFileNameW(c.module, path, MAX_PATH);
        // The returned length must be the path's length without the terminator. Case is ignored
        // here; the exact spelling is compared separately below.
        const bool same = length == c.expected.size() && lstrcmpiW(path, c.expected.c_str()) == 0;
        Check(same && !c.expected.empty(), c.what, Narrow(path) + " / " + Narrow(c.expected));
    }

    // The program compares the two paths as they come: the process form must
    // give exactly what the own path gives.
    wchar_t byId[MAX_PATH] = {};
    GetModuleFileNameW(ModuleOfProcess(GetCurrentProcessId()), byId, MAX_PATH);
    Check(own == byId, "the process form spells the path like the own path", Narrow(byId));

    // Five places hold four characters and the terminator: of C:\Temp\x.exe, the buffer gets C:\T.
    wchar_t small[5];
    std::wmemset(small, L'#', 5);
    const DWORD truncated = GetModuleFileNameW(ModuleOfProcess(other.Id()), small, 5);
    // Truncation is reported as the buffer's size, 5, not as the number of characters copied,
    // which is 4. The last error is read right after the call, before another call can replace it.
    Check(truncated == 5 && small[4] == L'\0' && GetLastError() == ERROR_INSUFFICIENT_BUFFER &&
              std::wstring(small) == other.Path().substr(0, 4),
          "a short buffer gets the path's start, terminated");

    const DWORD endedId = other.Id();
    // End waits for the process and closes the handle, so the identifier no longer stands for a
    // running process when it is asked about next.
    other.End();
    wchar_t gone[MAX_PATH] = {};
    const DWORD goneLength = GetModuleFileNameW(ModuleOfProcess(endedId), gone, MAX_PATH);
    Check(goneLength == 0, "an ended process has no path",
          std::to_string(goneLength) + " " + Narrow(gone));
    Check(GetModuleFileNameW(ModuleOfProcess(0xFFFFFFF0u), gone, MAX_PATH) == 0,
          "an identifier that names no process gives 0");
}

// ---------------------------------------------------------------- windows

LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND MakeWindow(HWND owner, const wchar_t* title) {
    // A static local, so the class is registered on the first call and not again: a second
    // registration under the same name would fail.
    static const ATOM atom = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = PlainWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"ShimChecksWindow";
        return RegisterClassW(&windowClass);
    }();
    (void)atom;
    return CreateWindowExW(0, L"ShimChecksWindow", title, WS_OVERLAPPEDWINDOW, 10, 10, 200, 150,
                           owner, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Sets the lowest bit of the handle, as the handheld's programs do: 0x104A2 becomes 0x104A3. This
// works because real handles are even, which CheckShowAndForeground checks before it uses a
// flagged one.
HWND Flagged(HWND window) {
    return reinterpret_cast<HWND>(reinterpret_cast<ULONG_PTR>(window) | 1);
}

void PumpMessages() {
    MSG msg;
    // Twenty rounds of 10 ms give activation and size changes about 200 ms to arrive; emptying the
    // queue once could miss messages that come a little later.
    for (int round = 0; round < 20; ++round) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(10);
    }
}

void CheckShowAndForeground() {
    HWND main = MakeWindow(nullptr, L"main");
    HWND other = MakeWindow(nullptr, L"other");
    Check(main && other, "windows are created");
    Check((reinterpret_cast<ULONG_PTR>(main) & 1) == 0, "desktop window handles are even");

    ShowWindow(Flagged(main), SW_SHOW);
    Check(IsWindowVisible(main), "a flagged handle is shown");
    ShowWindow(Flagged(main), SW_HIDE);
    Check(!IsWindowVisible(main), "a flagged handle is hidden");
    ShowWindow(main, SW_SHOW);
    Check(IsWindowVisible(main), "a plain handle is shown");

    // Hidden to the tray and shown again: the panel must come back whole.
    ShowWindow(main, SW_MINIMIZE);
    // The window is now both minimised and hidden. The desktop's own SW_SHOW would bring it back
    // still minimised, which is why IsIconic is looked at as well.
    ShowWindow(main, SW_HIDE);
    ShowWindow(main, SW_SHOW);
    Check(IsWindowVisible(main) && !IsIconic(main), "a minimised window is shown at its size");

    // The handheld's maximise, as a second start sends it: the window keeps
    // its size, wherever it was.
    RECT before{};
    // Taken while the window is at its normal size; both rounds of the loop are compared with this
    // one rectangle, so a drift in the first would also show in the second.
    GetWindowRect(main, &before);
    // On the desktop SW_MAXIMIZE would zoom a window of this style to the whole screen. The shim
    // has to prevent that for the plain and for the flagged handle.
    for (HWND handle : {main, Flagged(main)}) {
        ShowWindow(handle, SW_MAXIMIZE);
        RECT after{};
        GetWindowRect(main, &after);
        Check(!IsZoomed(main) && IsWindowVisible(main) && EqualRect(&before, &after),
              "a maximise keeps the window at its size");
    }
    ShowWindow(main, SW_MINIMIZE);
    ShowWindow(main, SW_HIDE);
    // Combines the three things the shim has to handle at once: a flagged handle, a hidden
    // minimised window and a maximise request.
    ShowWindow(Flagged(main), SW_MAXIMIZE);
    Check(IsWindowVisible(main) && !IsIconic(main) && !IsZoomed(main),
          "a maximise brings a window hidden to the tray back at its size");

    ShowWindow(other, SW_SHOW);
    // Another window takes the foreground first; otherwise main might already be in front and the
    // next check would prove nothing.
    SetForegroundWindow(other);
    PumpMessages();
    Check(SetForegroundWindow(Flagged(main)) != FALSE, "a flagged handle comes forward");
    PumpMessages();
    Check(GetForegroundWindow() == main, "the flagged window is the foreground");

    // With the flag, an owned popup that was active comes forward with it.
    HWND popup = MakeWindow(main, L"owned");
    ShowWindow(popup, SW_SHOW);
    // Activating the popup makes it main's last active popup. That stays so when the foreground
    // then goes to the other window, and it is what the flagged call has to find.
    SetForegroundWindow(popup);
    PumpMessages();
    SetForegroundWindow(other);
    PumpMessages();
    SetForegroundWindow(Flagged(main));
    PumpMessages();
    Check(GetForegroundWindow() == popup, "the owned popup comes forward with the flag",
          std::to_string(reinterpret_cast<ULONG_PTR>(GetForegroundWindow())) + " popup " +
              std::to_string(reinterpret_cast<ULONG_PTR>(popup)) + " last " +
              std::to_string(reinterpret_cast<ULONG_PTR>(GetLastActivePopup(main))) + " main " +
              std::to_string(reinterpret_cast<ULONG_PTR>(main)));

    // The value is odd, so it passes for a flagged handle; without the flag it is 0x7FFFFFF0,
    // which must be recognised as no window either.
    HWND nothing = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x7FFFFFF1));
    Check(!ShowWindow(nothing, SW_SHOW) && !SetForegroundWindow(nothing),
          "a flagged value that names no window fails");

    struct FullScreenCase {
        const char* what;
        HWND window;
        DWORD state;
        BOOL expected;
    };
    // Granted means that the call answers TRUE; nothing here looks at the taskbar itself. The last
    // three rows cover a contradiction, an unknown bit and a missing window.
    const FullScreenCase requests[] = {
        {"hiding the input panel button is granted", main, SHFS_HIDESIPBUTTON, TRUE},
        {"showing the taskbar is granted", main, SHFS_SHOWTASKBAR, TRUE},
        {"showing and hiding the taskbar at once is refused", main,
         SHFS_SHOWTASKBAR | SHFS_HIDETASKBAR, FALSE},
        {"an unknown request is refused", main, 0x100, FALSE},
        {"no window is refused", nullptr, SHFS_HIDESIPBUTTON, FALSE},
    };
    for (const FullScreenCase& request : requests) {
        Check(SHFullScreen(request.window, request.state) == request.expected, request.what);
    }

    // The popup goes before its owner: destroying main first would destroy the popup with it and
    // leave a dead handle for this call.
    DestroyWindow(popup);
    DestroyWindow(other);
    DestroyWindow(main);
}

// ---------------------------------------------------------------- dialogs

// Lays out a plain dialog template word by word, as a resource compiler does.
class TemplateBuilder {
  public:
    TemplateBuilder(DWORD style, DWORD extendedStyle, const wchar_t* caption) {
        // DS_SETFONT is added whatever the caller passes, because the font size and face are
        // written after the caption. Without the flag the dialog manager would take those words
        // for the first item.
        Dword(style | DS_SETFONT);
        Dword(extendedStyle);
        // Two double words come before it, so this is index 4. AddStatic counts up the word stored
        // there.
        countAt_ = words_.size();
        Words({0, 0, 0, 200, 100});  // item count (filled in below), x, y, cx, cy
        Words({0, 0});               // no menu, the default class
        Text(caption);
        Word(8);
        Text(L"MS Shell Dlg");
    }

    void AddStatic(WORD id, const wchar_t* text) {
        // The index is even exactly when the byte offset is a multiple of four, given that the
        // template itself starts on such a boundary, as Build provides.
        if (words_.size() % 2) Word(0);  // items start on 32-bit boundaries
        Dword(WS_CHILD | WS_VISIBLE);
        Dword(0);
        Words({10, 10, 100, 12, id, 0xFFFF, 0x0082});  // place, id, the static class
        Text(text);
        Word(0);  // no creation data
        // Counted in the header as the item is added, so the template is consistent after every
        // call and Build needs no closing step.
        ++words_[countAt_];
    }

    // The template in 32-bit words, which the dialog manager's alignment needs.
    std::vector<DWORD> Build() const {
        // Rounded up to whole double words: 35 words need 18, and the unused half of the last one
        // stays zero.
        std::vector<DWORD> aligned((words_.size() + 1) / 2);
        std::memcpy(aligned.data(), words_.data(), words_.size() * sizeof(WORD));
        return aligned;
    }

  private:
    void Word(WORD value) { words_.push_back(value); }
    void Words(std::initializer_list<WORD> values) {
        words_.insert(words_.end(), values.begin(), values.end());
    }
    // Low word first, which is how a double word lies in memory on Windows.
    void Dword(DWORD value) { Words({LOWORD(value), HIWORD(value)}); }
    // Writes the terminator too, so an empty string becomes a single zero word.
    void Text(const wchar_t* text) {
        for (; *text; ++text) Word(*text);
        Word(0);
    }

    std::vector<WORD> words_;
    size_t countAt_ = 0;
};

struct DialogSeen {
    LPARAM initParam = 0;
    WPARAM lastCommand = 0;
};
// Shared between ProbeDialogProc, which fills it, and CheckDialogTemplates, which clears it before
// each dialog and reads it afterwards.
DialogSeen dialogSeen;

INT_PTR CALLBACK ProbeDialogProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        dialogSeen.initParam = lParam;
        return TRUE;
    }
    // Records the command without closing the dialog, so the window is still there for the test to
    // destroy.
    if (message == WM_COMMAND) dialogSeen.lastCommand = LOWORD(wParam);
    // FALSE leaves the message to the dialog manager. The check of the close button depends on
    // that, since the manager is what answers WM_CLOSE.
    return FALSE;
}

void CheckDialogTemplates() {
    struct Case {
        const char* what;
        DWORD style;
        DWORD extendedStyle;
        int statics;
    };
    const DWORD captioned = WS_CAPTION | WS_SYSMENU;
    // The rows mix the handheld's caption-OK style and DS_CONTROL with plain desktop styles, with
    // and without controls, because the shim has to alter a template without damaging the items
    // behind its header.
    const Case cases[] = {
        {"the program's styles, no controls", captioned | DS_CONTROL, WS_EX_CAPTIONOKBTN, 0},
        {"caption-OK style with controls", captioned, WS_EX_CAPTIONOKBTN | WS_EX_TOOLWINDOW, 2},
        {"nested-dialog style with controls", captioned | DS_CONTROL, 0, 2},
        {"desktop styles only", captioned, WS_EX_TOOLWINDOW, 1},
    };
    for (const Case& c : cases) {
        TemplateBuilder builder(c.style, c.extendedStyle, L"Probe dialog");
        for (int i = 0; i < c.statics; ++i) builder.AddStatic(100 + i, i ? L"second" : L"first");
        const std::vector<DWORD> bytes = builder.Build();

        // Cleared for each case, so a value left by the previous dialog cannot satisfy the checks
        // of this one.
        dialogSeen = {};
        HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                                 reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()),
                                                 nullptr, ProbeDialogProc, 0x5150);
        const std::string what = c.what;
        Check(dialog != nullptr, (what + ": the dialog is created").c_str());
        if (!dialog) continue;

        const auto extended = static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE));
        // The handheld's caption-OK bit must be taken out before the desktop sees it, while
        // WS_EX_TOOLWINDOW has to come through as the template gave it.
        Check((extended & WS_EX_CAPTIONOKBTN) == 0, (what + ": no caption-OK bit").c_str());
        Check((extended & WS_EX_TOOLWINDOW) == (c.extendedStyle & WS_EX_TOOLWINDOW),
              (what + ": the other extended styles stay").c_str());
        RECT client{};
        GetClientRect(dialog, &client);
        const bool landscape = GetSystemMetrics(SM_CXSCREEN) > GetSystemMetrics(SM_CYSCREEN);
        // Both orientations lose the same 52 rows: 640 - 52 = 588 upright and 480 - 52 = 428 on
        // the side. The template's own 200 x 100 units play no part in the result. A square
        // desktop counts as portrait.
        const LONG wantedWidth = landscape ? 640 : 480, wantedHeight = landscape ? 428 : 588;
        Check(client.right == wantedWidth && client.bottom == wantedHeight,
              (what + ": the client area fills the handheld's screen below its bar").c_str(),
              std::to_string(client.right) + "x" + std::to_string(client.bottom));
        const auto style = static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE));
        Check((style & WS_SYSMENU) != 0, (what + ": the caption keeps its close button").c_str());
        Check(dialogSeen.initParam == 0x5150,
              (what + ": the initialisation value arrives").c_str());

        wchar_t caption[64] = {};
        GetWindowTextW(dialog, caption, 64);
        Check(std::wstring(caption) == L"Probe dialog", (what + ": the caption").c_str());
        for (int i = 0; i < c.statics; ++i) {
            wchar_t text[32] = {};
            GetDlgItemTextW(dialog, 100 + i, text, 32);
            Check(std::wstring(text) == (i ? L"second" : L"first"),
                  (what + ": control " + std::to_string(i) + " is complete").c_str(), Narrow(text));
        }

        // The caption's close button on the desktop: the dialog manager turns
        // it into the cancel command.
        SendMessageW(dialog, WM_CLOSE, 0, 0);
        // The cancel command can reach the dialog through the message queue, so the queue is
        // emptied before lastCommand is read.
        PumpMessages();
        Check(dialogSeen.lastCommand == IDCANCEL, (what + ": closing gives IDCANCEL").c_str());
        DestroyWindow(dialog);
    }
}

// The desktop turned while the dialog is hidden to the tray: shown again, it
// comes back at the size of the orientation in force, not the one it left.
void CheckTurnWhileHidden() {
    // The starting size is kept for the second turn and for putting the desktop back at the end.
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    // The landscape turn keeps this width and sets the height to 480, so the width must hold a
    // client area of 640. A desktop of 640 x 900 becomes 640 x 480, for example. An unsuitable
    // desktop counts as a failure, not as a skipped check.
    if (width > height || width < 640) {
        Check(false, "a turn while hidden: the desktop is portrait and at least 640 wide",
              std::to_string(width) + "x" + std::to_string(height));
        return;
    }
    TemplateBuilder builder(WS_CAPTION | WS_SYSMENU | DS_CONTROL, WS_EX_CAPTIONOKBTN, L"Turned");
    const std::vector<DWORD> bytes = builder.Build();
    HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                             reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()),
                                             nullptr, ProbeDialogProc, 0);
    if (!dialog) {
        Check(false, "a turn while hidden: the dialog is created");
        return;
    }
    // The desktop size to set, and the client area the dialog must have once it is shown again.
    struct Turn {
        const char* what;
        int width, height;
        LONG clientWidth, clientHeight;
    };
    // The order matters: the second turn starts from the dialog as the first one left it, at 640 x
    // 428, and so proves the way back as well.
    const Turn turns[] = {
        {"turned to landscape while hidden, the dialog is shown at the landscape size", width, 480,
         640, 428},
        {"and turned back while hidden, at the portrait size", width, height, 480, 588},
    };
    ShowWindow(dialog, SW_SHOW);
    PumpMessages();
    for (const Turn& turn : turns) {
        ShowWindow(dialog, SW_MINIMIZE);
        ShowWindow(dialog, SW_HIDE);
        if (SetDesktopSize(turn.width, turn.height) != DISP_CHANGE_SUCCESSFUL) {
            Check(false, turn.what, "the desktop refuses the size");
            // Leaves the loop but not the function, so the desktop's size is still restored and
            // the dialog destroyed.
            break;
        }
        // Lets the hidden dialog receive what the size change sends, before it is shown again.
        PumpMessages();
        ShowWindow(dialog, SW_SHOW);
        PumpMessages();
        RECT client{};
        GetClientRect(dialog, &client);
        Check(IsWindowVisible(dialog) && !IsIconic(dialog) && client.right == turn.clientWidth &&
                  client.bottom == turn.clientHeight,
              turn.what, std::to_string(client.right) + "x" + std::to_string(client.bottom));
    }
    // Done after a refusal too, so that the later checks and the user's desktop find the size they
    // started with.
    SetDesktopSize(width, height);
    DestroyWindow(dialog);
}

// ---------------------------------------------------------------- shrinking copies

// A memory DC with a bitmap of the screen's kind, each pixel set by pixel(x, y).
template <typename Pixel>
HDC PaintedDC(HDC screen, int width, int height, Pixel pixel, HBITMAP* bitmap) {
    HDC dc = CreateCompatibleDC(screen);
    *bitmap = CreateCompatibleBitmap(screen, width, height);
    // The bitmap stays selected when the function returns. The caller owns both objects and has to
    // delete the DC before the bitmap, as a bitmap cannot be deleted while it is selected.
    SelectObject(dc, *bitmap);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) SetPixel(dc, x, y, pixel(x, y));
    }
    return dc;
}

// The program halves the skin's knob with StretchBlt at DisplayScale 2: each
// pixel it keeps must be one of the picture's, not the dropped ones ANDed in.
void CheckShrinkingCopies() {
    // Every 2 x 2 block of the checker holds all four colours once. ANDed together they give
    // black, which is not among them, so a copy that merges the dropped pixels is caught.
    const COLORREF colours[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 255)};
    // Pixel (3, 2), for example, gives index 0 * 2 + 1 = 1, green.
    const auto checker = [&](int x, int y) { return colours[(y % 2) * 2 + x % 2]; };
    HDC screen = GetDC(nullptr);
    HBITMAP sourceBitmap = nullptr;
    HBITMAP destBitmap = nullptr;
    HDC source = PaintedDC(screen, 8, 8, checker, &sourceBitmap);
    // The destination starts in a colour that is not in the list, so a pixel the copy leaves out
    // also fails the check.
    HDC dest = PaintedDC(
        screen, 4, 4, [](int, int) { return RGB(1, 2, 3); }, &destBitmap);
    Check(GetStretchBltMode(dest) == BLACKONWHITE,
          "a desktop DC starts in BLACKONWHITE, which the shim must not keep",
          std::to_string(GetStretchBltMode(dest)));

    Check(StretchBlt(dest, 0, 0, 4, 4, source, 0, 0, 8, 8, SRCCOPY) != FALSE,
          "a shrinking copy is made");
    bool whole = true;
    std::string seen;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const COLORREF got = GetPixel(dest, x, y);
            const bool known =
                std::find(std::begin(colours), std::end(colours), got) != std::end(colours);
            // Notes the first foreign pixel alone; this has to come before whole is updated, or
            // nothing would be noted.
            if (!known && whole)
                seen = "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " +
                       std::to_string(got);
            whole = whole && known;
        }
    }
    Check(whole, "a copy shrunk to half keeps whole pixels of the picture", seen);
    Check(GetStretchBltMode(dest) == COLORONCOLOR, "and leaves the DC in COLORONCOLOR",
          std::to_string(GetStretchBltMode(dest)));

    // HALFTONE differs from both the desktop's default and the shim's replacement, so finding it
    // afterwards shows that the shim replaces the default and not a mode the program has set.
    SetStretchBltMode(dest, HALFTONE);
    StretchBlt(dest, 0, 0, 4, 4, source, 0, 0, 8, 8, SRCCOPY);
    Check(GetStretchBltMode(dest) == HALFTONE, "a mode the program chose is kept");

    // The DCs go first, since they still hold the bitmaps.
    DeleteDC(source);
    DeleteDC(dest);
    DeleteObject(sourceBitmap);
    DeleteObject(destBitmap);
    ReleaseDC(nullptr, screen);
}

// ---------------------------------------------------------------- images

std::wstring TempFile(const wchar_t* name) {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    // The folder from GetTempPathW ends in a backslash, so the name can follow directly.
    return std::wstring(folder) + name;
}

void WriteFile(const std::wstring& path, const std::vector<BYTE>& bytes) {
    // CREATE_ALWAYS replaces a file left from an earlier run. An empty vector gives a file of 0
    // bytes, which one of the loader's cases needs.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    // The file was opened without sharing, so it has to be closed before the image loader can read
    // it.
    CloseHandle(file);
}

void PutLe(std::vector<BYTE>& bytes, size_t at, uint32_t value, int size) {
    // Lowest byte first: 4097, which is 0x1001, becomes 01 10 00 00 in four bytes. The caller sees
    // to it that the bytes lie inside the vector.
    for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<BYTE>(value >> (8 * i));
}

// A 24-bit bottom-up BMP whose pixel (x, y) has the colour pixel(x, y).
template <typename Pixel>
std::vector<BYTE> MakeBmp(int width, int height, Pixel pixel) {
    // BMP rows are padded to a multiple of four bytes: 5 pixels take 15 bytes, and (15 + 3) & ~3
    // gives 16.
    const int rowBytes = (width * 3 + 3) & ~3;
    // 14 bytes of file header and 40 of bitmap header come before the pixels. The vector starts
    // zeroed, so the header fields not set below, such as the compression, are 0, which means
    // uncompressed.
    std::vector<BYTE> bytes(54 + rowBytes * height);
    bytes[0] = 'B';
    bytes[1] = 'M';
    PutLe(bytes, 2, static_cast<uint32_t>(bytes.size()), 4);
    PutLe(bytes, 10, 54, 4);
    PutLe(bytes, 14, 40, 4);
    PutLe(bytes, 18, width, 4);
    PutLe(bytes, 22, height, 4);
    PutLe(bytes, 26, 1, 2);
    PutLe(bytes, 28, 24, 2);
    for (int y = 0; y < height; ++y) {
        // The file holds the bottom row first: in a picture 3 rows high, row 0 is stored as the
        // last, at index 2.
        BYTE* row = bytes.data() + 54 + rowBytes * (height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const COLORREF c = pixel(x, y);
            row[3 * x] = GetBValue(c);
            row[3 * x + 1] = GetGValue(c);
            row[3 * x + 2] = GetRValue(c);
        }
    }
    return bytes;
}

SIZE BitmapSize(HBITMAP bitmap) {
    BITMAP info{};
    GetObjectW(bitmap, sizeof info, &info);
    return {info.bmWidth, info.bmHeight};
}

COLORREF PixelOf(HBITMAP bitmap, int x, int y) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const COLORREF colour = GetPixel(dc, x, y);
    // The old bitmap goes back in before the DC is deleted, so that the caller's bitmap is free to
    // be selected again: a bitmap fits into one DC at a time.
    SelectObject(dc, old);
    DeleteDC(dc);
    return colour;
}

// The program finds a skin's transparent pixels with a copy to a monochrome
// bitmap against the source's background colour: 1 where a pixel has that
// colour, 0 elsewhere.
template <typename Pixel>
bool TransparentPixelsFound(HBITMAP bitmap, Pixel pixel, COLORREF transparent) {
    const SIZE size = BitmapSize(bitmap);
    HDC source = CreateCompatibleDC(nullptr);
    HGDIOBJ oldSource = SelectObject(source, bitmap);
    HDC mask = CreateCompatibleDC(nullptr);
    HBITMAP maskBitmap = CreateBitmap(size.cx, size.cy, 1, 1, nullptr);
    HGDIOBJ oldMask = SelectObject(mask, maskBitmap);
    // Must be set on the source and before the copy: GDI compares each source pixel with this
    // colour while it converts to one bit.
    SetBkColor(source, transparent);
    BitBlt(mask, 0, 0, size.cx, size.cy, source, 0, 0, SRCCOPY);
    bool exact = true;
    for (int y = 0; y < size.cy; ++y) {
        for (int x = 0; x < size.cx; ++x) {
            const bool set = GetPixel(mask, x, y) == RGB(255, 255, 255);
            // Fails both on a transparent pixel that was missed and on another pixel taken for
            // transparent.
            exact = exact && set == (pixel(x, y) == transparent);
        }
    }
    // Both bitmaps are taken out of their DCs first; maskBitmap could not be deleted while
    // selected, and the caller still needs the other one.
    SelectObject(mask, oldMask);
    DeleteObject(maskBitmap);
    DeleteDC(mask);
    SelectObject(source, oldSource);
    DeleteDC(source);
    return exact;
}

void CheckImageLoader(const wchar_t* skinPath) {
    const COLORREF magenta = RGB(255, 0, 255);
    const COLORREF nearMagenta = RGB(254, 0, 255);
    // The two colours alternate and differ by 1 in red, so a loader that rounds colours, to 16
    // bits for instance, would merge them and fail.
    auto knobLike = [&](int x, int y) { return (x + y) % 2 ? magenta : nearMagenta; };
    const std::wstring small = TempFile(L"shim_small.bmp");
    // Five pixels make rows with a padding byte, so a wrong row length would shift the colours.
    WriteFile(small, MakeBmp(5, 3, knobLike));

    HBITMAP loaded = SHLoadImageFile(small.c_str());
    Check(loaded != nullptr, "a BMP loads");
    if (loaded) {
        const SIZE size = BitmapSize(loaded);
        Check(size.cx == 5 && size.cy == 3, "the bitmap has the image's size");
        bool exact = true;
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) exact = exact && PixelOf(loaded, x, y) == knobLike(x, y);
        }
        Check(exact, "colours come through exactly, magenta and its neighbour apart");
        Check(TransparentPixelsFound(loaded, knobLike, magenta),
              "a copy to monochrome finds exactly the magenta pixels");
        DeleteObject(loaded);
    }

    if (skinPath) {
        HBITMAP skin = SHLoadImageFile(skinPath);
        Check(skin != nullptr, "the skin JPEG loads", Narrow(skinPath));
        if (skin) {
            const SIZE size = BitmapSize(skin);
            Check(size.cx >= 480 && size.cy >= 610, "the skin is at least 480 x 610",
                  std::to_string(size.cx) + "x" + std::to_string(size.cy));
            DeleteObject(skin);
        }
    }

    const auto plain = [](int, int) { return RGB(10, 20, 30); };
    std::vector<BYTE> truncated = MakeBmp(64, 64, plain);
    // Cuts into the 54 bytes of headers, of a file that was 54 + 192 * 64 = 12342 bytes long. The
    // signature is still there, so the loader cannot refuse it by the first bytes alone.
    truncated.resize(40);
    std::vector<BYTE> garbage(300);
    // Computed rather than random, so a failure repeats in the next run.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<BYTE>(i * 37 + 11);

    struct Case {
        const char* what;
        const wchar_t* name;
        std::vector<BYTE> bytes;
        bool loads;
    };
    // The limit is tested on both sides and in both directions: 4096 is the last size that loads,
    // and 4097 is refused as a width and as a height. One pixel in the other direction keeps these
    // files small.
    const Case cases[] = {
        {"4096 pixels on a side load", L"shim_wide_ok.bmp", MakeBmp(4096, 1, plain), true},
        {"4097 pixels on a side are refused", L"shim_wide.bmp", MakeBmp(4097, 1, plain), false},
        {"4097 rows are refused", L"shim_tall.bmp", MakeBmp(1, 4097, plain), false},
        {"a truncated file gives null", L"shim_truncated.bmp", truncated, false},
        {"a file that is no image gives null", L"shim_garbage.jpg", garbage, false},
        {"an empty file gives null", L"shim_empty.png", {}, false},
    };
    for (const Case& c : cases) {
        const std::wstring path = TempFile(c.name);
        WriteFile(path, c.bytes);
        HBITMAP bitmap = SHLoadImageFile(path.c_str());
        Check((bitmap != nullptr) == c.loads, c.what);
        if (bitmap) DeleteObject(bitmap);
        DeleteFileW(path.c_str());
    }
    Check(SHLoadImageFile(TempFile(L"shim_missing.jpg").c_str()) == nullptr,
          "a missing file gives null");
    Check(SHLoadImageFile(L"") == nullptr && SHLoadImageFile(nullptr) == nullptr,
          "no path gives null");
    DeleteFileW(small.c_str());
}

// ---------------------------------------------------------------- the wave driver

constexpr DWORD kReadRecord = 0x1D2004;
constexpr DWORD kWriteRecord = 0x1D2000;

// A home of this run's own, set before the driver is first used: the
// driver looks its home up once.
std::wstring UseOwnDeviceHome() {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    // The process identifier in the name keeps runs at the same time from sharing one driver
    // state.
    std::wstring home =
        std::wstring(folder) + L"shim_device_" + std::to_wstring(GetCurrentProcessId());
    SetEnvironmentVariableW(L"MIRELO_DEVICE_HOME", home.c_str());
    return home;
}

HANDLE OpenDriver(const wchar_t* name) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

void CheckDriverNames() {
    for (const wchar_t* name : {L"WAV1:", L"wav1:", L"Wav1:"}) {
        HANDLE driver = OpenDriver(name);
        Check(driver != INVALID_HANDLE_VALUE, "the driver opens by its name in any case",
              Narrow(name));
        Check(CloseHandle(driver) != FALSE, "and closes", Narrow(name));
    }
    // Near misses of the name: without the colon, with another number, with something after it and
    // with something before it.
    for (const wchar_t* name : {L"WAV1", L"WAV2:", L"WAV1:x", L"XWAV1:"}) {
        HANDLE other = OpenDriver(name);
        BYTE record[9] = {};
        DWORD returned = 0;
        // CreateFileW may open something of another kind under such a name, so an open handle
        // alone proves nothing. What counts is whether a record can be read from it.
        const bool answered =
            other != INVALID_HANDLE_VALUE &&
            DeviceIoControl(other, kReadRecord, nullptr, 0, record, 9, &returned, nullptr);
        Check(!answered, "another name is no driver", Narrow(name));
        if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    }
}

void CheckDriverRequests() {
    HANDLE driver = OpenDriver(L"WAV1:");
    Check(driver != INVALID_HANDLE_VALUE, "the driver opens");
    // The bytes all differ, so a shifted or reordered record would be noticed. The buffer is
    // larger than a record, to leave room for seeing what is written past the ninth byte.
    BYTE written[9] = {1, 2, 3, 0xFC, 5, 6, 7, 8, 9};
    BYTE buffer[16] = {};
    struct Case {
        const char* what;
        DWORD code;
        BYTE* in;
        DWORD inSize;
        BYTE* out;
        DWORD outSize;
        DWORD error;  // 0: granted
    };
    // The granted write has to stay ahead of the granted read, which expects exactly these bytes
    // back. The refused rows change one thing at a time: a size, a pointer, or the side that must
    // be empty.
    const Case cases[] = {
        {"a write of 9 bytes", kWriteRecord, written, 9, nullptr, 0, 0},
        {"a read of 9 bytes", kReadRecord, nullptr, 0, buffer, 9, 0},
        {"a read of 8 bytes", kReadRecord, nullptr, 0, buffer, 8, ERROR_INVALID_PARAMETER},
        {"a read of 10 bytes", kReadRecord, nullptr, 0, buffer, 10, ERROR_INVALID_PARAMETER},
        {"a read with input", kReadRecord, written, 1, buffer, 9, ERROR_INVALID_PARAMETER},
        {"a read into nothing", kReadRecord, nullptr, 0, nullptr, 9, ERROR_INVALID_PARAMETER},
        {"a write of 8 bytes", kWriteRecord, written, 8, nullptr, 0, ERROR_INVALID_PARAMETER},
        {"a write of 10 bytes", kWriteRecord, written, 10, nullptr, 0, ERROR_INVALID_PARAMETER},
        {"a write with output", kWriteRecord, written, 9, buffer, 1, ERROR_INVALID_PARAMETER},
        {"a write from nothing", kWriteRecord, nullptr, 9, nullptr, 0, ERROR_INVALID_PARAMETER},
        {"an unknown request", 0x1D2008, nullptr, 0, buffer, 9, ERROR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        // The rows share the buffer, so it is refilled for each: old contents cannot pass for a
        // fresh read, and byte 9 shows a write beyond the record.
        std::memset(buffer, 0xEE, sizeof buffer);
        // An arbitrary start value, so that the 9 checked below must come from the call.
        DWORD returned = 77;
        // With the last error cleared, a refusal that sets no error reads as 0 and fails the
        // comparison.
        SetLastError(0);
        const BOOL granted =
            DeviceIoControl(driver, c.code, c.in, c.inSize, c.out, c.outSize, &returned, nullptr);
        const DWORD error = granted ? 0 : GetLastError();
        Check(error == c.error, c.what, "error " + std::to_string(error));
        if (c.error == 0 && c.code == kReadRecord) {
            Check(returned == 9 && std::memcmp(buffer, written, 9) == 0 && buffer[9] == 0xEE,
                  "the read gives the record written, and nothing beyond it");
        }
    }
    CloseHandle(driver);
    BYTE record[9] = {};
    DWORD returned = 0;
    Check(!DeviceIoControl(driver, kReadRecord, nullptr, 0, record, 9, &returned, nullptr),
          "a closed handle is refused");
}

void CheckDriverFaults() {
    BYTE record[9] = {4, 4, 4, 4, 4, 4, 4, 4, 4};
    struct Case {
        sim::wave::Fault fault;
        DWORD openError, readError, writeError;  // 0: granted
    };
    // None stands last on purpose: it shows that the driver recovers and leaves it working for the
    // volume check that follows.
    const Case cases[] = {
        {sim::wave::Fault::Absent, ERROR_FILE_NOT_FOUND, 0, 0},
        {sim::wave::Fault::RefuseRead, 0, ERROR_GEN_FAILURE, 0},
        {sim::wave::Fault::RefuseWrite, 0, 0, ERROR_GEN_FAILURE},
        {sim::wave::Fault::None, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string what = sim::wave::FaultName(c.fault);
        Check(sim::wave::SetFault(c.fault), (what + ": the fault is set").c_str());
        HANDLE driver = OpenDriver(L"WAV1:");
        // The error is read at once, before another call can overwrite it; the same holds for
        // reading and writing below.
        const DWORD openError = driver == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        Check(openError == c.openError, (what + ": opening").c_str(),
              "error " + std::to_string(openError));
        // Without a handle there is nothing to read or write, so the two zeros in the row for
        // Absent are not compared.
        if (driver == INVALID_HANDLE_VALUE) continue;
        DWORD returned = 0;
        const DWORD readError =
            DeviceIoControl(driver, kReadRecord, nullptr, 0, record, 9, &returned, nullptr)
                ? 0
                : GetLastError();
        const DWORD writeError =
            DeviceIoControl(driver, kWriteRecord, record, 9, nullptr, 0, &returned, nullptr)
                ? 0
                : GetLastError();
        Check(readError == c.readError, (what + ": reading").c_str(),
              "error " + std::to_string(readError));
        Check(writeError == c.writeError, (what + ": writing").c_str(),
              "error " + std::to_string(writeError));
        CloseHandle(driver);
    }
}

void CheckDeviceVolume() {
    // The four bytes of the value differ, so swapped or lost halves of the volume word would show.
    Check(waveOutSetVolume(nullptr, 0x12345678) == MMSYSERR_NOERROR, "device 0's volume is set");
    DWORD volume = 0;
    Check(waveOutGetVolume(nullptr, &volume) == MMSYSERR_NOERROR && volume == 0x12345678,
          "and read back");
    // Reads the simulated device's state directly, past the wave functions, to show that the
    // volume is kept there and not just remembered by the shim.
    Check(sim::wave::ReadState().volume == 0x12345678, "it is the device's volume word");
    Check(waveOutGetVolume(nullptr, nullptr) != MMSYSERR_NOERROR,
          "a volume read into nothing fails");
}

// The state file: a header of 24 bytes and two slots of 20.
void CheckDriverState(const std::wstring& home) {
    const std::wstring state = home + L"\\wav1.state";
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // 24 + 2 * 20 = 64 bytes. This does not open the driver itself, so it relies on the earlier
    // checks having used it with the same home.
    Check(GetFileAttributesExW(state.c_str(), GetFileExInfoStandard, &data) &&
              data.nFileSizeLow == 64 && data.nFileSizeHigh == 0,
          "the state lives in the home's wav1.state, of the simulated device's size");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Comes before everything else: a copy started by OtherProcess would otherwise run the checks
    // itself and start further copies.
    if (argc > 1 && std::wcscmp(argv[1], L"--idle") == 0) {
        // The copy is normally ended by its parent; the 30 seconds let it go away alone if the
        // parent is gone.
        Sleep(30000);
        return 0;
    }
    CheckFrameBufferEscape();
    CheckModulePaths();
    CheckShowAndForeground();
    CheckDialogTemplates();
    CheckTurnWhileHidden();
    CheckShrinkingCopies();
    CheckImageLoader(argc > 1 ? argv[1] : nullptr);
    // Has to stay ahead of the first opening of the driver, or the later checks would use another
    // home than the one they look into.
    const std::wstring home = UseOwnDeviceHome();
    CheckDriverNames();
    CheckDriverRequests();
    CheckDriverFaults();
    CheckDeviceVolume();
    CheckDriverState(home);
    std::printf("shim: %d passed, %d failed\n", passed, failed);
    std::fflush(stdout);
    return failed ? 1 : 0;
}
