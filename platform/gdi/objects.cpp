#include "objects.h"

#include <algorithm>
#include <unordered_map>

#include "raster.h"

namespace sim::gdi {
namespace {

// The last few objects found, so that a drawing call's repeated lookups of the
// same DC and bitmap skip the hash. A map's elements stay where they are
// until erased, so an entry lives until its object does.
template <typename T>
class RecentlyFound {
  public:
    T* Find(uintptr_t key) const {
        for (const Entry& e : entries_) {
            if (e.key == key) return e.object;
        }
        return nullptr;
    }
    void Remember(uintptr_t key, T* object) {
        entries_[next_] = Entry{key, object};
        next_ = (next_ + 1) % kSize;
    }
    void Forget(uintptr_t key) {
        for (Entry& e : entries_) {
            if (e.key == key) e = Entry{};
        }
    }

  private:
    static constexpr int kSize = 4;
    struct Entry {
        uintptr_t key = 0;  // never a handle's value
        T* object = nullptr;
    };
    Entry entries_[kSize];
    int next_ = 0;
};

template <typename T>
T* FindIn(std::unordered_map<uintptr_t, T>& map, RecentlyFound<T>& recent, uintptr_t key) {
    if (T* object = recent.Find(key)) return object;
    auto it = map.find(key);
    if (it == map.end()) return nullptr;
    recent.Remember(key, &it->second);
    return &it->second;
}

template <typename T>
bool EraseFrom(std::unordered_map<uintptr_t, T>& map, RecentlyFound<T>& recent, uintptr_t key) {
    recent.Forget(key);
    return map.erase(key) == 1;
}

// Handle values are never reused, so a handle kept after its object was freed
// stays invalid instead of naming some later object. DCs and bitmaps share
// one counter, so a DC handle passed where a bitmap is expected is not found.
struct Table {
    std::mutex lock;
    std::unordered_map<uintptr_t, Dc> dcs;
    std::unordered_map<uintptr_t, Bitmap> bitmaps;
    RecentlyFound<Dc> recentDcs;
    RecentlyFound<Bitmap> recentBitmaps;
    uintptr_t next = 0x30000000;
    HBITMAP stock = nullptr;

    uintptr_t NextValue() {
        uintptr_t value = next;
        next += 4;
        return value;
    }
};

Table& Objects() {
    static Table table;
    return table;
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
    uintptr_t value = table.NextValue();
    table.dcs.emplace(value, std::move(dc));
    return reinterpret_cast<HDC>(value);
}

HBITMAP InsertBitmap(Surface surface, bool unset) {
    Table& table = Objects();
    uintptr_t value = table.NextValue();
    Bitmap bitmap;
    bitmap.surface = std::move(surface);
    bitmap.unset = unset;
    table.bitmaps.emplace(value, std::move(bitmap));
    return reinterpret_cast<HBITMAP>(value);
}

Dc* FindDc(HDC dc) {
    Table& table = Objects();
    return FindIn(table.dcs, table.recentDcs, Key(dc));
}

Bitmap* FindBitmap(HBITMAP bitmap) {
    Table& table = Objects();
    return FindIn(table.bitmaps, table.recentBitmaps, Key(bitmap));
}

bool EraseDc(HDC dc) {
    Table& table = Objects();
    return EraseFrom(table.dcs, table.recentDcs, Key(dc));
}

bool EraseBitmap(HBITMAP bitmap) {
    Table& table = Objects();
    return EraseFrom(table.bitmaps, table.recentBitmaps, Key(bitmap));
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
    return static_cast<int>(Objects().dcs.size());
}

int LiveBitmapCount() {
    int stock = Objects().stock ? 1 : 0;
    return static_cast<int>(Objects().bitmaps.size()) - stock;
}

}  // namespace sim::gdi
