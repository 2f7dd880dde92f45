// What the rest of the platform needs of GDI: device contexts over surfaces
// owned elsewhere (window client areas, the screen) and object accounting.
#pragma once

#include <functional>

#include "core/surface.h"
#include "sim/ce_api.h"

namespace sim::gdi {

// A DC that draws into `target`, clipped to it. `changed` is told each
// rectangle (in target coordinates) that a drawing call wrote to.
HDC CreateSurfaceDC(Surface* target, std::function<void(const RECT&)> changed);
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
