// The process's GDI objects: device contexts and bitmaps, kept in one table
// so that every handle the program passes in is checked before it is used.
// A stale or made-up handle simply is not found.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/surface.h"
#include "gdi/gdi_internal.h"
#include "raster.h"
#include "sim/ce_api.h"

namespace sim::gdi {

struct Bitmap {
    Surface surface;
    HDC selectedInto = nullptr;  // the memory DC that draws into it, if any
    bool stock = false;          // the shared 1x1 monochrome default of fresh DCs

    // A picture is drawn onto surfaces of another format again and again
    // while it rarely changes (a loaded 888 skin onto the 565 screen, a
    // monochrome mask onto a colour strip), so it keeps its pixels converted
    // for that use too: every write bumps `version`, and the copy is rebuilt
    // when it is next needed after a write or for another conversion.
    uint64_t version = 0;
    Surface converted;
    uint64_t convertedVersion = ~uint64_t{0};
    RowPlan convertedBy;

    // The pixels as `plan` turns them into a colour format; the plan's rop
    // is not looked at.
    const Surface& ConvertedFor(const RowPlan& plan);
};

struct Dc {
    // A surface DC draws into a surface owned elsewhere and reports what it
    // wrote; a memory DC draws into the bitmap selected into it.
    Surface* external = nullptr;
    ChangeListener changed;
    HBITMAP selected = nullptr;
    COLORREF text = 0x000000;
    COLORREF background = 0xFFFFFF;

    bool IsSurfaceDc() const { return external != nullptr; }
};

// The table's lock: every call below expects the caller to hold it.
inline std::unique_lock<std::mutex> LockObjects();

HDC InsertDc(Dc dc);
HBITMAP InsertBitmap(Surface surface);
bool EraseDc(HDC dc);
bool EraseBitmap(HBITMAP bitmap);

// The 1x1 monochrome bitmap that every fresh memory DC holds. It is never
// freed and may be selected into any number of DCs at once.
HBITMAP StockBitmap();

// The surface a DC draws into and reads from, or null for a bad handle.
Surface* TargetOf(HDC dc);

int LiveDcCount();
int LiveBitmapCount();  // the stock bitmap excluded

}  // namespace sim::gdi

// What every drawing call does, inline: LockObjects, FindDc, FindBitmap,
// TargetOf(Dc*) and SelectedBitmap(Dc*).
#include "object_table.h"
