#include "kernel/handles.h"

#include <map>

namespace sim::kernel {
namespace {

// Handle values start high and step by four, like the platform's, so that
// they never look like small integers or null.
std::map<uintptr_t, std::unique_ptr<Object>>& Table() {
    static std::map<uintptr_t, std::unique_ptr<Object>> table;
    return table;
}
uintptr_t g_next = 0x1000;

}  // namespace

HANDLE Insert(std::unique_ptr<Object> object) {
    uintptr_t value = g_next;
    g_next += 4;
    Table()[value] = std::move(object);
    return reinterpret_cast<HANDLE>(value);
}

Object* Lookup(HANDLE handle) {
    auto it = Table().find(reinterpret_cast<uintptr_t>(handle));
    return it == Table().end() ? nullptr : it->second.get();
}

bool Close(HANDLE handle) {
    return Table().erase(reinterpret_cast<uintptr_t>(handle)) == 1;
}

size_t LiveCount() {
    return Table().size();
}

}  // namespace sim::kernel

BOOL CloseHandle(HANDLE handle) {
    if (handle == GetCurrentProcess()) return TRUE;  // a pseudo-handle: nothing to free
    if (!sim::kernel::Close(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
