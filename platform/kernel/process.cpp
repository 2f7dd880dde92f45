// The calling process on the device: its executable, its instance handle,
// module paths of other processes, and termination.
#include "kernel/process.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "control/control.h"
#include "core/text.h"
#include "last_error.h"

namespace sim::kernel {
namespace {

// Above the largest process identifier Linux hands out (2^22 - 1), so that a
// module value can never be taken for a process and the other way round.
constexpr uintptr_t kInstanceValue = 0x00400000;

std::wstring ReadExecutablePath() {
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<size_t>(n));
            return FromUtf8(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The module path of another process of the device, asked of that process.
bool PeerModulePath(pid_t pid, std::wstring* path) {
    control::Reply reply;
    if (!control::Call(pid, control::Request{{"module-path"}, {}}, &reply, 1000) ||
        reply.status != 0) {
        return false;
    }
    *path = FromUtf8(reply.text);
    return true;
}

DWORD CopyOut(const std::wstring& path, LPWSTR buffer, DWORD size) {
    if (path.size() < size) {
        path.copy(buffer, path.size());
        buffer[path.size()] = L'\0';
        SetLastError(ERROR_SUCCESS);
        return static_cast<DWORD>(path.size());
    }
    path.copy(buffer, size - 1);
    buffer[size - 1] = L'\0';
    SetLastError(kErrorInsufficientBuffer);
    return size;
}

}  // namespace

void StartProcess(int argc, char** argv) {
    (void)argc;
    (void)argv;
    (void)OwnExecutablePath();
    control::StartServer();
    control::RegisterHandler("module-path", [](const control::Request&, control::PendingId p) {
        control::Complete(p, control::Reply{0, ToUtf8(OwnExecutablePath()), {}});
    });
}

HINSTANCE OwnInstance() {
    return reinterpret_cast<HINSTANCE>(kInstanceValue);
}

const std::wstring& OwnExecutablePath() {
    static const std::wstring path = ReadExecutablePath();
    return path;
}

}  // namespace sim::kernel

using namespace sim::kernel;

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    if (buffer == nullptr || size == 0) {
        SetLastError(kErrorInsufficientBuffer);
        return 0;
    }
    auto value = reinterpret_cast<uintptr_t>(module);
    std::wstring path;
    if (module == nullptr || module == OwnInstance() ||
        value == static_cast<uintptr_t>(::getpid())) {
        path = OwnExecutablePath();
    } else if (value > 0x7fffffff || !PeerModulePath(static_cast<pid_t>(value), &path)) {
        buffer[0] = L'\0';
        SetLastError(kErrorModNotFound);
        return 0;
    }
    return CopyOut(path, buffer, size);
}

HANDLE GetCurrentProcess() {
    return INVALID_HANDLE_VALUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
    if (process != GetCurrentProcess()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::fflush(nullptr);
    sim::control::StopServer();  // a killed process leaves its socket for others to remove
    ::_exit(static_cast<int>(exitCode));
}
