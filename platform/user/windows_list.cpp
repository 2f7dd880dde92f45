// The device's top-level windows across its processes, and the requests
// through which processes ask each other about and act on their windows.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <sstream>

#include "control/control.h"
#include "core/screen_size.h"
#include "core/text.h"
#include "display/display.h"
#include "user_internal.h"
#include "window.h"

namespace sim::user {

BOOL ShowLocalWindow(HWND window, int command);
BOOL ForegroundLocalWindow(HWND window);

namespace {

constexpr int kPeerTimeoutMs = 1000;

bool g_verbsRegistered = false;

RECT ClientOnScreen(const Window* w) {
    return RECT{w->x, w->y, w->client.width, w->client.height};
}

// The standard place of a dialog of another process, which is not composed here.
RECT StandardClient() {
    int bar = display::BarHeight();
    return RECT{0, bar, display::ScreenWidth(), std::max(0, display::ScreenHeight() - bar)};
}

std::vector<WindowInfo> OwnWindows() {
    std::vector<WindowInfo> list;
    bool showing = display::IsOwner();
    for (const Window* w : ZOrder()) {
        if (w->kind != WindowKind::Dialog) continue;
        WindowInfo info;
        info.handle = w->handle;
        info.pid = getpid();
        info.title = w->title;
        info.shown = w->Shown();
        info.foreground = showing && ActiveWindow() == w->handle;
        info.client = ClientOnScreen(w);
        list.push_back(info);
    }
    return list;
}

// "windows" answers one line a window: handle, shown (0 or 1), title.
std::string DescribeOwnWindows() {
    std::string text;
    for (const WindowInfo& info : OwnWindows()) {
        std::string title = ToUtf8(info.title);
        std::replace(title.begin(), title.end(), '\n', ' ');
        text += std::to_string(reinterpret_cast<uintptr_t>(info.handle)) + " " +
                (info.shown ? "1 " : "0 ") + title + "\n";
    }
    return text;
}

std::vector<WindowInfo> PeerWindows(pid_t pid) {
    std::vector<WindowInfo> list;
    control::Reply reply;
    if (!control::Call(pid, control::Request{{"windows"}, {}}, &reply, kPeerTimeoutMs) ||
        reply.status != 0) {
        return list;
    }
    std::istringstream lines(reply.text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        uintptr_t value = 0;
        int shown = 0;
        if (!(fields >> value >> shown)) continue;
        std::string title;
        std::getline(fields >> std::ws, title);
        WindowInfo info;
        info.handle = reinterpret_cast<HWND>(value);
        info.pid = pid;
        info.title = FromUtf8(title);
        info.shown = shown != 0;
        info.client = StandardClient();
        list.push_back(info);
    }
    return list;
}

bool ParseHandle(const std::string& word, HWND* out) {
    char* end = nullptr;
    unsigned long long value = std::strtoull(word.c_str(), &end, 0);
    if (end == word.c_str() || *end != '\0') return false;
    *out = reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
    return true;
}

bool ParseInt(const std::string& word, int* out) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(word.c_str(), &end, 10);
    if (end == word.c_str() || *end != '\0' || errno == ERANGE || value < INT_MIN ||
        value > INT_MAX) {
        return false;
    }
    *out = static_cast<int>(value);
    return true;
}

void Fail(control::PendingId pending, int status, const std::string& text) {
    control::Complete(pending, control::Reply{status, text, {}});
}

void OnShow(const control::Request& request, control::PendingId pending) {
    HWND window = nullptr;
    int command = 0;
    if (request.words.size() != 3 || !ParseHandle(request.words[1], &window) ||
        !ParseInt(request.words[2], &command)) {
        return Fail(pending, 2, "usage: show HWND CMD");
    }
    if (!IsOwnWindow(StripHandleFlag(window))) return Fail(pending, 1, "no such window");
    RunOnMessageLoop([=] {
        BOOL result = ShowLocalWindow(StripHandleFlag(window), command);
        control::Complete(pending, control::Reply{0, result ? "1" : "0", {}});
    });
}

void OnForeground(const control::Request& request, control::PendingId pending) {
    HWND window = nullptr;
    if (request.words.size() != 2 || !ParseHandle(request.words[1], &window)) {
        return Fail(pending, 2, "usage: foreground HWND");
    }
    if (!IsOwnWindow(StripHandleFlag(window))) return Fail(pending, 1, "no such window");
    RunOnMessageLoop([=] {
        BOOL result = ForegroundLocalWindow(StripHandleFlag(window));
        control::Complete(pending, control::Reply{0, result ? "1" : "0", {}});
    });
}

void OnRotateNotify(const control::Request& request, control::PendingId pending) {
    int width = 0;
    int height = 0;
    if (request.words.size() != 3 || !device::ParseScreenSide(request.words[1], &width) ||
        !device::ParseScreenSide(request.words[2], &height)) {
        return Fail(pending, 2,
                    "usage: rotate-notify W H, each side from " +
                        std::to_string(device::kMinScreenSide) + " to " +
                        std::to_string(device::kMaxScreenSide));
    }
    display::ApplyScreenSize(width, height, true);
    control::Complete(pending,
                      control::Reply{0, std::to_string(width) + " " + std::to_string(height), {}});
}

}  // namespace

std::vector<WindowInfo> TopLevelWindows(bool peers) {
    std::vector<WindowInfo> own = OwnWindows();
    if (!peers) return own;
    // The windows of the process that shows the screen come first.
    std::vector<pid_t> others = control::Peers();
    pid_t owner = control::DisplayOwner();
    std::stable_partition(others.begin(), others.end(), [&](pid_t p) { return p == owner; });
    std::vector<WindowInfo> all;
    bool ownFirst = owner == 0 || owner == getpid();
    if (ownFirst) all = own;
    for (pid_t pid : others) {
        std::vector<WindowInfo> theirs = PeerWindows(pid);
        all.insert(all.end(), theirs.begin(), theirs.end());
        if (!ownFirst && pid == owner) {
            all.insert(all.end(), own.begin(), own.end());
            ownFirst = true;
        }
    }
    if (!ownFirst) all.insert(all.end(), own.begin(), own.end());
    return all;
}

void EnsureProcessVerbs() {
    if (g_verbsRegistered) return;
    g_verbsRegistered = true;
    control::RegisterHandler("windows", [](const control::Request&, control::PendingId p) {
        control::Complete(p, control::Reply{0, DescribeOwnWindows(), {}});
    });
    control::RegisterHandler("show", OnShow);
    control::RegisterHandler("foreground", OnForeground);
    control::RegisterHandler("rotate-notify", OnRotateNotify);
}

}  // namespace sim::user

using namespace sim::user;

BOOL EnumWindows(WNDENUMPROC callback, LPARAM parameter) {
    if (callback == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (const WindowInfo& info : TopLevelWindows(true)) {
        if (!callback(info.handle, parameter)) break;
    }
    return TRUE;
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
    pid_t pid = 0;
    if (IsOwnWindow(window)) {
        pid = getpid();
    } else if (window != nullptr && HandleProcess(window) != getpid()) {
        pid_t candidate = HandleProcess(window);
        std::vector<pid_t> peers = sim::control::Peers();
        if (std::find(peers.begin(), peers.end(), candidate) != peers.end()) {
            for (const WindowInfo& info : PeerWindows(candidate)) {
                if (info.handle == window) pid = candidate;
            }
        }
    }
    if (processId != nullptr) *processId = static_cast<DWORD>(pid);
    // The device's programs have one thread, whose identifier is the process's.
    return static_cast<DWORD>(pid);
}
