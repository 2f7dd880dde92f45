#include "objects.h"

#include <unordered_map>

#include "raster.h"

namespace sim::gdi {
namespace {

// Handle values are never reused, so a handle kept after its object was freed
// stays invalid instead of naming some later object. DCs and bitmaps share
// one counter, so a DC handle passed where a bitmap is expected is not found.
struct Table {
    std::mutex lock;
    std::unordered_map<uintptr_t, Dc> dcs;
    std::unordered_map<uintptr_t, Bitmap> bitmaps;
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
    uintptr_t value = Objects().NextValue();
    Objects().dcs.emplace(value, std::move(dc));
    return reinterpret_cast<HDC>(value);
}

HBITMAP InsertBitmap(Surface surface) {
    uintptr_t value = Objects().NextValue();
    Bitmap bitmap;
    bitmap.surface = std::move(surface);
    Objects().bitmaps.emplace(value, std::move(bitmap));
    return reinterpret_cast<HBITMAP>(value);
}

Dc* FindDc(HDC dc) {
    auto it = Objects().dcs.find(Key(dc));
    return it == Objects().dcs.end() ? nullptr : &it->second;
}

Bitmap* FindBitmap(HBITMAP bitmap) {
    auto it = Objects().bitmaps.find(Key(bitmap));
    return it == Objects().bitmaps.end() ? nullptr : &it->second;
}

bool EraseDc(HDC dc) {
    return Objects().dcs.erase(Key(dc)) == 1;
}

bool EraseBitmap(HBITMAP bitmap) {
    return Objects().bitmaps.erase(Key(bitmap)) == 1;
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

Surface* TargetOf(HDC handle) {
    Dc* dc = FindDc(handle);
    if (dc == nullptr) return nullptr;
    if (dc->IsSurfaceDc()) return dc->external;
    Bitmap* bitmap = FindBitmap(dc->selected);
    return bitmap ? &bitmap->surface : nullptr;
}

Bitmap* SelectedBitmap(HDC handle) {
    Dc* dc = FindDc(handle);
    return dc == nullptr || dc->IsSurfaceDc() ? nullptr : FindBitmap(dc->selected);
}

const Surface& Bitmap::ScreenFormatCopy() {
    if (screenCopyVersion != version) {
        screenCopy.Allocate(surface.width, surface.height, PixelFormat::Rgb565);
        RowPlan plan;
        plan.source = surface.format;
        plan.destination = PixelFormat::Rgb565;
        for (int y = 0; y < surface.height; ++y) {
            BlitRow(plan, surface.RowBytes(y), screenCopy.RowBytes(y), surface.width, nullptr);
        }
        screenCopyVersion = version;
    }
    return screenCopy;
}

int LiveDcCount() {
    return static_cast<int>(Objects().dcs.size());
}

int LiveBitmapCount() {
    int stock = Objects().stock ? 1 : 0;
    return static_cast<int>(Objects().bitmaps.size()) - stock;
}

}  // namespace sim::gdi
