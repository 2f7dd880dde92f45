// The device's top-level windows across its processes: this process's own,
// and every program's as the device's server lists them.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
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

void AddOwnWindows(std::vector<WindowRecord>& list) {
    for (const Window* w : ZOrder()) {
        if (w->kind != WindowKind::Dialog) continue;
        list.push_back(WindowRecord{
            w->handle, w->kind, w->Shown(), w->disabled > 0,
            display::wm::Area{w->x, w->y, w->client.width, w->client.height}, w->raised, w->title});
    }
}

WindowRecord RecordOf(uint64_t handle, bool shown, std::string_view title) {
    WindowRecord record;
    record.handle = reinterpret_cast<HWND>(static_cast<uintptr_t>(handle));
    record.shown = shown;
    record.title = FromUtf8(title);
    return record;
}

// The "windows" verb's answer, for a process that joined no server: a line a
// window, "handle shown title".
std::vector<WindowRecord> ParseWindowLines(std::string_view text) {
    std::vector<WindowRecord> list;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        size_t rest = line.find(' ');
        uint64_t value = 0;
        if (rest == std::string_view::npos || line.size() < rest + 3 ||
            !ParseNumber(line.substr(0, rest), &value, uint64_t{0}, UINT64_MAX) ||
            (line[rest + 1] != '0' && line[rest + 1] != '1') || line[rest + 2] != ' ') {
            continue;
        }
        list.push_back(RecordOf(value, line[rest + 1] == '1', line.substr(rest + 3)));
    }
    return list;
}

// The device's windows as its server lists them, topmost first; their places
// are the server's.
std::vector<WindowRecord> ServerWindows() {
    std::vector<WindowRecord> list;
    if (ScreenSessionFd() >= 0) {
        std::optional<protocol::Answer> answer = CallDeviceServer({protocol::CallKind::Windows});
        if (!answer || answer->status != 0) return list;
        for (const protocol::ListedWindow& w : answer->windows) {
            list.push_back(RecordOf(w.handle, w.shown, w.title));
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

const std::vector<WindowRecord>& TopLevelWindows(bool peers) {
    static std::vector<WindowRecord> list;
    list.clear();
    if (!peers) {
        AddOwnWindows(list);
        return list;
    }
    std::vector<WindowRecord> own;
    AddOwnWindows(own);
    list = ServerWindows();
    // This process's own windows as it knows them: those the server has not
    // been told of yet are the newest, on top.
    std::vector<WindowRecord> unpublished;
    for (WindowRecord& mine : own) {
        auto listed = std::find_if(list.begin(), list.end(),
                                   [&](const WindowRecord& w) { return w.handle == mine.handle; });
        if (listed == list.end()) {
            unpublished.push_back(std::move(mine));
        } else {
            *listed = std::move(mine);
        }
    }
    list.insert(list.begin(), unpublished.begin(), unpublished.end());
    return list;
}

HWND ShownForegroundWindow() {
    return display::IsOwner() ? ActiveWindow() : nullptr;
}

}  // namespace sim::user

using namespace sim::user;

BOOL EnumWindows(WNDENUMPROC callback, LPARAM parameter) {
    if (callback == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The callback may itself ask for the device's windows.
    std::vector<HWND> handles;
    for (const WindowRecord& w : TopLevelWindows(true)) handles.push_back(w.handle);
    for (HWND handle : handles) {
        if (!callback(handle, parameter)) break;
    }
    return TRUE;
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
    pid_t pid = 0;
    if (IsOwnWindow(window)) {
        pid = getpid();
    } else if (window != nullptr && HandleProcess(window) != getpid()) {
        for (const WindowRecord& w : TopLevelWindows(true)) {
            if (w.handle == window) pid = HandleProcess(w.handle);
        }
    }
    if (processId != nullptr) *processId = static_cast<DWORD>(pid);
    // The device's programs have one thread, whose identifier is the process's.
    return static_cast<DWORD>(pid);
}
