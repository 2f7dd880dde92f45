// The module path call in the handheld's form: there the module argument may
// also be a process identifier, naming that process's executable.
#define CE_SHIM_IMPLEMENTATION
#include "ceplatform.h"

#include <cwchar>
#include <vector>

namespace {

// True when the value is a handle to a module loaded in this process. A
// module handle is the module's base address, which lies inside the module;
// a process identifier is a small number that no module covers.
bool IsLoadedModule(HMODULE module) {
    HMODULE found = nullptr;
    const DWORD flags =
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    return GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(module), &found) && found == module;
}

// Copies a path into the caller's buffer the way the module path call does:
// the length without the terminator on success; when it does not fit, as
// much as fits, terminated, the buffer's size and ERROR_INSUFFICIENT_BUFFER.
DWORD CopyPath(const wchar_t* path, DWORD length, LPWSTR buffer, DWORD size) {
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (length < size) {
        wmemcpy(buffer, path, length + 1);
        SetLastError(ERROR_SUCCESS);
        return length;
    }
    wmemcpy(buffer, path, size - 1);
    buffer[size - 1] = L'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

DWORD ProcessImagePath(DWORD processId, LPWSTR buffer, DWORD size) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process) return 0;
    // Longest path the system can give; the caller's buffer may be shorter.
    std::vector<wchar_t> path(32768);
    DWORD length = static_cast<DWORD>(path.size());
    // A process that has ended runs no module, even while something still
    // holds its process object open.
    DWORD exitCode = 0;
    const bool running = GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
    const BOOL ok = running && QueryFullProcessImageNameW(process, 0, path.data(), &length);
    const DWORD error = running ? GetLastError() : ERROR_INVALID_PARAMETER;
    CloseHandle(process);
    if (!ok) {
        SetLastError(error);
        return 0;
    }
    return CopyPath(path.data(), length, buffer, size);
}

}  // namespace

extern "C" DWORD WINAPI ShimGetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    if (module == nullptr || IsLoadedModule(module)) {
        return GetModuleFileNameW(module, buffer, size);
    }
    const auto processId = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(module));
    if (reinterpret_cast<ULONG_PTR>(module) != processId) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return ProcessImagePath(processId, buffer, size);
}
