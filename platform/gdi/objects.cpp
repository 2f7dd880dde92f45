#include "objects.h"

#include <algorithm>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "raster.h"

namespace sim::gdi {
namespace {

// Every object lives in a numbered slot, and a handle names both the slot
// and which use of it the object is: a freed slot takes the next object, but
// the freed handle does not name that object (nor any of the next 2^32 uses). DCs and bitmaps share
// the slots, so a DC handle passed where a bitmap is expected is not found.
struct Slot {
    uint32_t use = 0;
    std::variant<std::monostate, Dc, Bitmap> object;
};

constexpr uintptr_t kFirstHandle = 0x30000000;  // the value of slot 0's first use
constexpr uintptr_t kMaxSlots = ((uintptr_t{1} << 32) - kFirstHandle) / 4;  // low word stays whole
static_assert(sizeof(uintptr_t) == 8, "a handle holds a slot and a use");

struct Table {
    std::mutex lock;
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

// Set up before any code runs, so that no call pays for asking whether it is.
constinit Table g_objects;

Table& Objects() {
    return g_objects;
}

uintptr_t Key(const void* handle) {
    return reinterpret_cast<uintptr_t>(handle);
}

}  // namespace

std::unique_lock<std::mutex> LockObjects() {
    return std::unique_lock(Objects().lock);
}

HDC InsertDc(Dc dc) {
    Table& table = Objects();
    auto [handle, object] = table.Insert<Dc>();
    if (object == nullptr) return nullptr;
    *object = std::move(dc);
    ++table.dcs;
    return reinterpret_cast<HDC>(handle);
}

HBITMAP InsertBitmap(Surface surface, bool unset) {
    Table& table = Objects();
    auto [handle, object] = table.Insert<Bitmap>();
    if (object == nullptr) return nullptr;
    object->surface = std::move(surface);
    object->unset = unset;
    ++table.bitmaps;
    return reinterpret_cast<HBITMAP>(handle);
}

PixelBytes TakeSparePixels(size_t bytes) {
    PixelBytes& spare = Objects().spare;
    if (spare.capacity() < bytes || spare.capacity() / 2 > bytes) return {};
    return std::move(spare);
}

Dc* FindDc(HDC dc) {
    return Objects().Find<Dc>(Key(dc));
}

Bitmap* FindBitmap(HBITMAP bitmap) {
    return Objects().Find<Bitmap>(Key(bitmap));
}

bool EraseDc(HDC dc) {
    Table& table = Objects();
    if (!table.Erase<Dc>(Key(dc))) return false;
    --table.dcs;
    return true;
}

bool EraseBitmap(HBITMAP bitmap) {
    Table& table = Objects();
    if (!table.Erase<Bitmap>(Key(bitmap))) return false;
    --table.bitmaps;
    return true;
}

HBITMAP StockBitmap() {
    Table& table = Objects();
    if (table.stock == nullptr) {
        Surface one;
        one.Allocate(1, 1, PixelFormat::Mono1);
        table.stock = InsertBitmap(std::move(one));
        FindBitmap(table.stock)->stock = true;
    }
    return table.stock;
}

Surface* TargetToOverwrite(Dc* dc) {
    if (dc == nullptr) return nullptr;
    if (dc->IsSurfaceDc()) return dc->external;
    Bitmap* bitmap = FindBitmap(dc->selected);
    return bitmap ? &bitmap->surface : nullptr;
}

Surface* TargetOf(Dc* dc) {
    if (dc == nullptr) return nullptr;
    if (dc->IsSurfaceDc()) return dc->external;
    Bitmap* bitmap = FindBitmap(dc->selected);
    return bitmap ? &bitmap->Contents() : nullptr;
}

Surface* TargetOf(HDC handle) {
    return TargetOf(FindDc(handle));
}

Bitmap* SelectedBitmap(Dc* dc) {
    return dc == nullptr || dc->IsSurfaceDc() ? nullptr : FindBitmap(dc->selected);
}

Bitmap* SelectedBitmap(HDC handle) {
    return SelectedBitmap(FindDc(handle));
}

Surface& Bitmap::Contents() {
    if (unset) {
        std::fill(surface.data.begin(), surface.data.end(), uint8_t{0});
        unset = false;
    }
    return surface;
}

const Surface& Bitmap::ConvertedFor(const RowPlan& plan) {
    Contents();
    RowPlan wanted = plan;
    wanted.rop = Rop::Copy;
    if (surface.format != PixelFormat::Mono1) wanted.monoOne = wanted.monoZero = 0;  // unused
    bool same = convertedVersion == version && convertedBy.destination == wanted.destination &&
                convertedBy.monoOne == wanted.monoOne && convertedBy.monoZero == wanted.monoZero;
    if (!same) {
        converted.Allocate(surface.width, surface.height, wanted.destination);
        for (int y = 0; y < surface.height; ++y) {
            BlitRow(wanted, surface.RowBytes(y), converted.RowBytes(y), surface.width, nullptr);
        }
        convertedBy = wanted;
        convertedVersion = version;
    }
    return converted;
}

int LiveDcCount() {
    return Objects().dcs;
}

int LiveBitmapCount() {
    Table& table = Objects();
    return table.bitmaps - (table.stock ? 1 : 0);
}

}  // namespace sim::gdi
