// The process's GDI objects: device contexts and bitmaps, kept in one table
// so that every handle the program passes in is checked before it is used.
// A stale or made-up handle simply is not found.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "core/surface.h"
#include "sim/ce_api.h"

namespace sim::gdi {

struct Bitmap {
    Surface surface;
    HDC selectedInto = nullptr;  // the memory DC that draws into it, if any
    bool stock = false;          // the shared 1x1 monochrome default of fresh DCs

    // A loaded picture (888) is drawn onto the 565 screen again and again
    // while it rarely changes, so it keeps its pixels in the screen's format
    // too: every write bumps `version`, and the copy is rebuilt when it is
    // next needed.
    uint64_t version = 0;
    Surface screenCopy;
    uint64_t screenCopyVersion = ~uint64_t{0};

    const Surface& ScreenFormatCopy();
};

struct Dc {
    // A surface DC draws into a surface owned elsewhere and reports what it
    // wrote; a memory DC draws into the bitmap selected into it.
    Surface* external = nullptr;
    std::function<void(const RECT&)> changed;
    HBITMAP selected = nullptr;
    COLORREF text = 0x000000;
    COLORREF background = 0xFFFFFF;

    bool IsSurfaceDc() const { return external != nullptr; }
};

// Every call below expects the caller to hold this lock.
std::unique_lock<std::mutex> LockObjects();

HDC InsertDc(Dc dc);
HBITMAP InsertBitmap(Surface surface);
Dc* FindDc(HDC dc);
Bitmap* FindBitmap(HBITMAP bitmap);
bool EraseDc(HDC dc);
bool EraseBitmap(HBITMAP bitmap);

// The 1x1 monochrome bitmap that every fresh memory DC holds. It is never
// freed and may be selected into any number of DCs at once.
HBITMAP StockBitmap();

// The surface a DC draws into and reads from, or null for a bad handle.
Surface* TargetOf(HDC dc);
Surface* TargetOf(Dc* dc);
// The bitmap a memory DC draws into; null for a surface DC or a bad handle.
Bitmap* SelectedBitmap(HDC dc);
Bitmap* SelectedBitmap(Dc* dc);

int LiveDcCount();
int LiveBitmapCount();  // the stock bitmap excluded

}  // namespace sim::gdi
