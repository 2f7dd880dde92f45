// What the rest of the platform needs of GDI: device contexts over surfaces
// owned elsewhere (window client areas, the screen) and object accounting.
#pragma once

#include "core/surface.h"
#include "sim/ce_api.h"

namespace sim::gdi {

// What a surface DC tells of each rectangle that a drawing call wrote to, in
// the target's coordinates, with the context it was made with.
struct ChangeListener {
    void (*changed)(void* context, const RECT& rect) = nullptr;
    void* context = nullptr;
    void operator()(const RECT& rect) const {
        if (changed != nullptr) changed(context, rect);
    }
};

// A DC that draws into `target`, clipped to it, telling `listener` of what
// it wrote.
HDC CreateSurfaceDC(Surface* target, ChangeListener listener = {});
void DestroySurfaceDC(HDC dc);

// The surface a bitmap handle holds, or null. Asking counts as a change of
// its pixels (GDI keeps a screen-format copy of colour bitmaps): write
// through the pointer right after asking, not through one kept from before
// the bitmap was last drawn from.
Surface* BitmapSurface(HBITMAP bitmap);
// Wraps a surface into a new bitmap handle (used by the image loader).
HBITMAP CreateBitmapFromSurface(Surface surface);

struct LiveObjects {
    int dcs = 0;      // memory DCs and surface DCs
    int bitmaps = 0;  // bitmaps, the DCs' default ones excluded
};
LiveObjects CountLiveObjects();

}  // namespace sim::gdi
