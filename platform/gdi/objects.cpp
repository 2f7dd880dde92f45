/*
 * Adds DCs and bitmaps to the shared handle table and removes them, keeping the table's two counts
 * in step. Nothing here takes the lock; callers hold it from LockObjects across the call and while
 * they use what they found. The same lock guards the stock bitmap, made on first request, and each
 * bitmap's cached conversion.
 */
#include "objects.h"

#include "raster.h"

namespace sim::gdi {

namespace table {
// Set up before any code runs, so that no call pays for asking whether it is.
constinit Table g_objects;
}  // namespace table

namespace {

using table::Key;
using table::Table;

Table& Objects() {
    return table::g_objects;
}

}  // namespace

HDC InsertDc(Dc dc) {
    Table& table = Objects();
    auto [handle, object] = table.Insert<Dc>();
    if (object == nullptr) return nullptr;
    *object = std::move(dc);
    ++table.dcs;
    return reinterpret_cast<HDC>(handle);
}

HBITMAP InsertBitmap(Surface surface) {
    Table& table = Objects();
    auto [handle, object] = table.Insert<Bitmap>();
    if (object == nullptr) return nullptr;
    object->surface = std::move(surface);
    ++table.bitmaps;
    return reinterpret_cast<HBITMAP>(handle);
}

bool EraseDc(HDC dc) {
    Table& table = Objects();
    // A stale handle or a bitmap's handle fails here, before the count is touched.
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

Surface* TargetOf(HDC handle) {
    return TargetOf(FindDc(handle));
}

const Surface& Bitmap::ConvertedFor(const RowPlan& plan) {
    RowPlan wanted = plan;
    // The cache holds plain converted pixels; the caller applies its own rop when it draws them.
    wanted.rop = Rop::Copy;
    if (surface.format != PixelFormat::Mono1) wanted.monoOne = wanted.monoZero = 0;  // unused
    // convertedVersion starts at the largest value and version at 0, so the first request always
    // builds the copy.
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
    // InsertBitmap counted the stock bitmap too, so it is taken off once it exists.
    return table.bitmaps - (table.stock ? 1 : 0);
}

}  // namespace sim::gdi
