// The skin the panel is drawn from and the drawing surfaces built from it.
#pragma once

#include "ceplatform.h"

// Each bitmap is selected into the DC beside it once LoadSkin succeeded.
struct DrawingSurfaces {
    HBITMAP skinBitmap;  // the skin image; the knob picture stands on black
    HDC skinDC;
    HBITMAP maskBitmap;  // 48 x 20, 1 where the knob picture is transparent
    HDC maskDC;
    HBITMAP backBuffer;  // the panel at full VGA size, composed at each paint
    HDC backBufferDC;
};

extern DrawingSurfaces PanelSurfaces;

// The knob picture at the skin's top-left corner, and the panel below it.
const int KnobPictureWidth = 48;
const int KnobPictureHeight = 20;
const int SkinPanelRow = 20;

// Loads the skin for the current orientation and builds PanelSurfaces.
// Returns 1, or 0 after telling the user that the skin could not be opened.
int LoadSkin();
// Frees every surface that exists; safe after a failed LoadSkin.
void ReleaseSkin();

const int SkinPathCapacity = 260;
// Joins the directory of modulePath (everything up to its last '\' or '/')
// and fileName into skinPath. False when modulePath has no separator or the
// joined path would not fit SkinPathCapacity characters with its terminator.
bool JoinSkinPath(const WCHAR* modulePath, const WCHAR* fileName, WCHAR* skinPath);
