#include "kernel/handles.h"

#include <vector>

namespace sim::kernel {
namespace {

// Handle values start high and step by four, like the platform's, so that
// they never look like small integers or null. A handle names a slot and
// which use of the slot its object is: a freed slot takes the next object,
// but the freed handle does not name it.
constexpr uintptr_t kFirstHandle = 0x1000;
constexpr uintptr_t kMaxSlots = ((uintptr_t{1} << 32) - kFirstHandle) / 4;
static_assert(sizeof(uintptr_t) == 8, "a handle holds a slot and a use");

struct Slot {
    uint32_t use = 0;
    std::unique_ptr<Object> object;
};

struct Table {
    std::vector<Slot> slots;
    std::vector<uint32_t> free;
    size_t live = 0;

    Slot* SlotOf(HANDLE handle) {
        auto value = reinterpret_cast<uintptr_t>(handle);
        uintptr_t low = value & 0xFFFFFFFF;
        if (low < kFirstHandle || (low & 3) != 0) return nullptr;
        uintptr_t index = (low - kFirstHandle) >> 2;
        if (index >= slots.size() || slots[index].use != (value >> 32)) return nullptr;
        return slots[index].object ? &slots[index] : nullptr;
    }
};

// Set up before any code runs, so that no call pays for asking whether it is.
constinit Table g_handles;

Table& Handles() {
    return g_handles;
}

}  // namespace

HANDLE Insert(std::unique_ptr<Object> object) {
    Table& table = Handles();
    uint32_t index;
    if (!table.free.empty()) {
        index = table.free.back();
        table.free.pop_back();
    } else {
        if (table.slots.size() >= kMaxSlots) return nullptr;
        index = static_cast<uint32_t>(table.slots.size());
        table.slots.emplace_back();
    }
    Slot& slot = table.slots[index];
    slot.object = std::move(object);
    ++table.live;
    uintptr_t value = (uintptr_t{slot.use} << 32) | (kFirstHandle + 4 * uintptr_t{index});
    return reinterpret_cast<HANDLE>(value);
}

Object* Lookup(HANDLE handle) {
    Slot* slot = Handles().SlotOf(handle);
    return slot ? slot->object.get() : nullptr;
}

bool Close(HANDLE handle) {
    Table& table = Handles();
    Slot* slot = table.SlotOf(handle);
    if (slot == nullptr) return false;
    // Freed after the slot is given back: an object's destructor may itself
    // make or close handles.
    std::unique_ptr<Object> gone = std::move(slot->object);
    ++slot->use;
    table.free.push_back(static_cast<uint32_t>(slot - table.slots.data()));
    --table.live;
    return true;
}

size_t LiveCount() {
    return Handles().live;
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
