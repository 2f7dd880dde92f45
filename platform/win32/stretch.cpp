// Shrinking copies as the handheld makes them: each destination pixel is one
// whole source pixel. A desktop DC starts in BLACKONWHITE, which ANDs the
// pixels it drops into those it keeps, so a colour picture shrunk to half
// comes out mostly black. A DC still in that default is switched to
// COLORONCOLOR before the copy; a mode the program chose itself is kept.
#define CE_SHIM_IMPLEMENTATION
#include "ceplatform.h"

extern "C" BOOL WINAPI ShimStretchBlt(HDC dest, int x, int y, int width, int height, HDC source,
                                      int sourceX, int sourceY, int sourceWidth, int sourceHeight,
                                      DWORD rop) {
    if (GetStretchBltMode(dest) == BLACKONWHITE) SetStretchBltMode(dest, COLORONCOLOR);
    return StretchBlt(dest, x, y, width, height, source, sourceX, sourceY, sourceWidth,
                      sourceHeight, rop);
}
