// The table behind every GDI handle of the process, for objects.h alone: its
// lookups are inline, as every drawing call makes several.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/slot_table.h"

namespace sim::gdi::table {

// DCs and bitmaps share the slots, so a DC handle passed where a bitmap is
// expected is not found.
using Object = std::variant<std::monostate, Dc, Bitmap>;

struct Table {
    std::mutex lock;
    SlotTable<Object, 0x30000000> objects;
    int dcs = 0;
    int bitmaps = 0;
    HBITMAP stock = nullptr;
    // A new object of type T and its handle; {0, null} when the slots have
    // run out.
    template <typename T>
    std::pair<uintptr_t, T*> Insert() {
        auto [handle, object] = objects.Take();
        if (object == nullptr) return {0, nullptr};
        return {handle, &object->template emplace<T>()};
    }

    template <typename T>
    T* Find(uintptr_t handle) {
        Object* object = objects.Find(handle);
        return object ? std::get_if<T>(object) : nullptr;
    }

    template <typename T>
    bool Erase(uintptr_t handle) {
        T* object = Find<T>(handle);
        if (object == nullptr) return false;
        return objects.Free(handle);
    }
};

extern constinit Table g_objects;

inline uintptr_t Key(const void* handle) {
    return reinterpret_cast<uintptr_t>(handle);
}

}  // namespace sim::gdi::table

namespace sim::gdi {

inline std::unique_lock<std::mutex> LockObjects() {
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
    return bitmap ? &bitmap->surface : nullptr;
}

// The bitmap a memory DC draws into; null for a surface DC or a bad handle.
inline Bitmap* SelectedBitmap(Dc* dc) {
    return dc == nullptr || dc->IsSurfaceDc() ? nullptr : FindBitmap(dc->selected);
}

}  // namespace sim::gdi
