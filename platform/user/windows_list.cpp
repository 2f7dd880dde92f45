// The device's top-level windows across its processes: this process's own,
// and every program's as the device's server lists them.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string_view>

#include "control/control.h"
#include "core/text.h"
#include "display/display.h"
#include "screen_client.h"
#include "user_internal.h"
#include "window.h"

namespace sim::user {
namespace {

constexpr int kServerTimeoutMs = 1000;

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
        info.client = display::wm::Area{w->x, w->y, w->client.width, w->client.height};
        list.push_back(info);
    }
    return list;
}

WindowInfo InfoOf(uint64_t handle, bool shown, std::string_view title) {
    WindowInfo info;
    info.handle = reinterpret_cast<HWND>(static_cast<uintptr_t>(handle));
    info.pid = HandleProcess(info.handle);
    info.shown = shown;
    info.title = FromUtf8(title);
    return info;
}

// The "windows" verb's answer, for a process that joined no server: a line a
// window, "handle shown title".
std::vector<WindowInfo> ParseWindowLines(std::string_view text) {
    std::vector<WindowInfo> list;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        uint64_t value = 0;
        auto [at, error] = std::from_chars(line.data(), line.data() + line.size(), value);
        size_t rest = static_cast<size_t>(at - line.data());
        if (error != std::errc() || line.size() < rest + 3 || line[rest] != ' ' ||
            (line[rest + 1] != '0' && line[rest + 1] != '1')) {
            continue;
        }
        list.push_back(InfoOf(value, line[rest + 1] == '1', line.substr(rest + 3)));
    }
    return list;
}

// The device's windows as its server lists them, topmost first; their places
// are the server's.
std::vector<WindowInfo> ServerWindows() {
    std::vector<WindowInfo> list;
    if (ScreenSessionFd() >= 0) {
        std::optional<protocol::Answer> answer = CallDeviceServer({protocol::CallKind::Windows});
        if (!answer || answer->status != 0) return list;
        for (const protocol::ListedWindow& w : answer->windows) {
            list.push_back(InfoOf(w.handle, w.shown, w.title));
        }
        return list;
    }
    pid_t server = DeviceServer();
    control::Reply reply;
    if (server == 0 || server == getpid() ||
        !control::Call(server, control::Request{{"windows"}, {}}, &reply, kServerTimeoutMs) ||
        reply.status != 0) {
        return list;
    }
    return ParseWindowLines(reply.text);
}

}  // namespace

std::vector<WindowInfo> TopLevelWindows(bool peers) {
    std::vector<WindowInfo> own = OwnWindows();
    if (!peers) return own;
    std::vector<WindowInfo> all = ServerWindows();
    // This process's own windows as it knows them: those the server has not
    // been told of yet are the newest, on top.
    std::vector<WindowInfo> unpublished;
    for (const WindowInfo& mine : own) {
        auto listed = std::find_if(all.begin(), all.end(),
                                   [&](const WindowInfo& w) { return w.handle == mine.handle; });
        if (listed == all.end()) {
            unpublished.push_back(mine);
        } else {
            *listed = mine;
        }
    }
    all.insert(all.begin(), unpublished.begin(), unpublished.end());
    return all;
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
        for (const WindowInfo& info : TopLevelWindows(true)) {
            if (info.handle == window) pid = info.pid;
        }
    }
    if (processId != nullptr) *processId = static_cast<DWORD>(pid);
    // The device's programs have one thread, whose identifier is the process's.
    return static_cast<DWORD>(pid);
}
