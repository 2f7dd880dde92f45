// The table behind every GDI handle of the process, for objects.h alone: its
// lookups are inline, as every drawing call makes several.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace sim::gdi::table {

// Every object lives in a numbered slot, and a handle names both the slot
// and which use of it the object is: a freed slot takes the next object, but
// the freed handle does not name that object (nor any of the next 2^32 uses
// of the slot). DCs and bitmaps share the slots, so a DC handle passed where
// a bitmap is expected is not found.
struct Slot {
    uint32_t use = 0;
    std::variant<std::monostate, Dc, Bitmap> object;
};

constexpr uintptr_t kFirstHandle = 0x30000000;  // the value of slot 0's first use
// So many that the slot's part of a handle stays in its low 32 bits.
constexpr uintptr_t kMaxSlots = ((uintptr_t{1} << 32) - kFirstHandle) / 4;
static_assert(sizeof(uintptr_t) == 8, "a handle holds a slot and a use");

struct Table {
    ObjectsLock lock;
    std::vector<std::unique_ptr<Slot>> slots;  // an object stays where it is while others come
    std::vector<uint32_t> free;
    int dcs = 0;
    int bitmaps = 0;
    HBITMAP stock = nullptr;
    // The memory of the last bitmap freed, for the next one made: a program
    // that draws through a short-lived bitmap makes one of the same size
    // again and again.
    PixelBytes spare;

    void KeepAsSpare(Bitmap& bitmap) {
        constexpr size_t kLargestKept = size_t{4} << 20;
        PixelBytes& pixels = bitmap.surface.data;
        if (pixels.capacity() > 0 && pixels.capacity() <= kLargestKept) spare = std::move(pixels);
    }

    // A new object of type T in a free slot, and its handle; 0 when the
    // slots have run out.
    template <typename T>
    std::pair<uintptr_t, T*> Insert() {
        uint32_t index;
        if (!free.empty()) {
            index = free.back();
            free.pop_back();
        } else {
            if (slots.size() >= kMaxSlots) return {0, nullptr};
            index = static_cast<uint32_t>(slots.size());
            slots.push_back(std::make_unique<Slot>());
        }
        Slot& slot = *slots[index];
        T* object = &slot.object.emplace<T>();
        return {(static_cast<uintptr_t>(slot.use) << 32) | (kFirstHandle + 4 * uintptr_t{index}),
                object};
    }

    Slot* SlotOf(uintptr_t handle) {
        uintptr_t low = handle & 0xFFFFFFFF;
        if (low < kFirstHandle || (low & 3) != 0) return nullptr;
        uintptr_t index = (low - kFirstHandle) >> 2;
        if (index >= slots.size()) return nullptr;
        Slot& slot = *slots[index];
        return slot.use == (handle >> 32) ? &slot : nullptr;
    }

    template <typename T>
    T* Find(uintptr_t handle) {
        Slot* slot = SlotOf(handle);
        return slot ? std::get_if<T>(&slot->object) : nullptr;
    }

    template <typename T>
    bool Erase(uintptr_t handle) {
        Slot* slot = SlotOf(handle);
        if (slot == nullptr || !std::holds_alternative<T>(slot->object)) return false;
        if constexpr (std::is_same_v<T, Bitmap>) KeepAsSpare(std::get<Bitmap>(slot->object));
        slot->object = std::monostate{};
        ++slot->use;
        free.push_back(static_cast<uint32_t>((handle & 0xFFFFFFFF) - kFirstHandle) >> 2);
        return true;
    }
};

extern constinit Table g_objects;

inline uintptr_t Key(const void* handle) {
    return reinterpret_cast<uintptr_t>(handle);
}

}  // namespace sim::gdi::table

namespace sim::gdi {

inline std::unique_lock<ObjectsLock> LockObjects() {
    return std::unique_lock(table::g_objects.lock);
}

inline Dc* FindDc(HDC dc) {  // null for a handle that names no live DC
    return table::g_objects.Find<Dc>(table::Key(dc));
}

inline Bitmap* FindBitmap(HBITMAP bitmap) {
    return table::g_objects.Find<Bitmap>(table::Key(bitmap));
}

// The surface a DC draws into and reads from, or null for a bad handle.
inline Surface* TargetOf(Dc* dc) {
    if (dc == nullptr) return nullptr;
    if (dc->IsSurfaceDc()) return dc->external;
    Bitmap* bitmap = FindBitmap(dc->selected);
    return bitmap ? &bitmap->Contents() : nullptr;
}

// The bitmap a memory DC draws into; null for a surface DC or a bad handle.
inline Bitmap* SelectedBitmap(Dc* dc) {
    return dc == nullptr || dc->IsSurfaceDc() ? nullptr : FindBitmap(dc->selected);
}

}  // namespace sim::gdi
