#include "kernel/handles.h"

#include "core/slot_table.h"

namespace sim::kernel {
namespace {

// Handle values start high and step by four, like the platform's, so that
// they never look like small integers or null.
constinit SlotTable<std::unique_ptr<Object>, 0x1000> g_handles;

}  // namespace

HANDLE Insert(std::unique_ptr<Object> object) {
    auto [handle, slot] = g_handles.Take();
    if (slot == nullptr) return nullptr;
    *slot = std::move(object);
    return reinterpret_cast<HANDLE>(handle);
}

Object* Lookup(HANDLE handle) {
    std::unique_ptr<Object>* slot = g_handles.Find(reinterpret_cast<uintptr_t>(handle));
    return slot ? slot->get() : nullptr;
}

bool Close(HANDLE handle) {
    auto value = reinterpret_cast<uintptr_t>(handle);
    std::unique_ptr<Object>* slot = g_handles.Find(value);
    if (slot == nullptr) return false;
    // The object goes once its slot is given back: its destructor may itself
    // make or close handles.
    std::unique_ptr<Object> gone = std::move(*slot);
    return g_handles.Free(value);
}

size_t LiveCount() {
    return g_handles.Live();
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
