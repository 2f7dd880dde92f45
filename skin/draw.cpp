// Panel drawing. The back buffer is composed from the slider table at every
// paint; a knob that moves is redrawn straight onto the window through a
// one-row strip filled from the skin, leaving the back buffer alone.
#include "skin/draw.h"

#include "app/app.h"
#include "panel/sliders.h"
#include "skin/skin.h"

namespace {

const int StripHeight = 25;
const int StripMargin = 10;  // beside a landscape track
const int PortraitKnobLeft = 24;

int PanelWidth(bool landscape) {
    return landscape ? 640 : 480;
}
int PanelHeight(bool landscape) {
    return landscape ? 430 : 590;
}

// A copy that shrinks when the destination is smaller than the source.
void CopyScaled(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, DWORD rop) {
    if (width == sourceWidth && height == sourceHeight) {
        BitBlt(dest, x, y, width, height, source, sourceX, sourceY, rop);
    } else {
        StretchBlt(dest, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight,
                   rop);
    }
}

// The mask clears the knob's opaque pixels to black with the target's
// default colours; the knob picture, on black, is then ORed in.
void DrawKnobAt(HDC target, int x, int y) {
    int width = KnobPictureWidth / DisplayScale;
    int height = KnobPictureHeight / DisplayScale;
    CopyScaled(target, x, y, width, height, PanelSurfaces.maskDC, 0, 0, KnobPictureWidth,
               KnobPictureHeight, SRCAND);
    CopyScaled(target, x, y, width, height, PanelSurfaces.skinDC, 0, 0, KnobPictureWidth,
               KnobPictureHeight, SRCPAINT);
}

// In portrait the knob's travel starts at 24, one pixel left of the track.
int KnobLeftEdge(const SliderTrack& track, bool landscape) {
    return (landscape ? track.left : PortraitKnobLeft / DisplayScale) + track.knobOffset;
}

// The strip's columns are the window's; its row 0 is the slider's row.
void FillKnobStrip(HDC strip, const SliderTrack& track, bool landscape) {
    int s = DisplayScale;
    int sourceY = track.top * s + SkinPanelRow;
    if (landscape) {
        CopyScaled(strip, track.left - StripMargin / s, 0, track.length + 2 * StripMargin / s,
                   StripHeight / s, PanelSurfaces.skinDC, track.left * s - StripMargin, sourceY,
                   track.length * s + 2 * StripMargin, StripHeight, SRCCOPY);
    } else {
        CopyScaled(strip, 0, 0, PanelWidth(false) / s, StripHeight / s, PanelSurfaces.skinDC, 0,
                   sourceY, PanelWidth(false), StripHeight, SRCCOPY);
    }
}

void CopyStripToWindow(HDC window, HDC strip, const SliderTrack& track, bool landscape) {
    int s = DisplayScale;
    if (landscape) {
        int x = track.left - StripMargin / s;
        BitBlt(window, x, track.top, track.length + 2 * StripMargin / s, StripHeight / s, strip, x,
               0, SRCCOPY);
    } else {
        BitBlt(window, 0, track.top, PanelWidth(false) / s, StripHeight / s, strip, 0, 0, SRCCOPY);
    }
}

void DrawKnobOnScreen(const SliderTrack& track, bool landscape) {
    HDC window = GetDC(MainDialog);
    HDC strip = CreateCompatibleDC(window);
    HBITMAP stripBitmap = CreateCompatibleBitmap(window, PanelWidth(landscape) / DisplayScale,
                                                 StripHeight / DisplayScale);
    SelectObject(strip, stripBitmap);
    FillKnobStrip(strip, track, landscape);
    DrawKnobAt(strip, KnobLeftEdge(track, landscape), 0);
    CopyStripToWindow(window, strip, track, landscape);
    DeleteDC(strip);
    DeleteObject(stripBitmap);
    ReleaseDC(MainDialog, window);
}

}  // namespace

void DrawBackground() {
    bool landscape = IsLandscapeScreen();
    int width = PanelWidth(landscape);
    int height = PanelHeight(landscape);
    CopyScaled(PanelSurfaces.backBufferDC, 0, 0, width / DisplayScale, height / DisplayScale,
               PanelSurfaces.skinDC, 0, SkinPanelRow, width, height, SRCCOPY);
}

void DrawKnob(int i, int mode) {
    const SliderTrack& track = SliderTable[i];
    bool landscape = IsLandscapeScreen();
    if (mode == KnobOnScreen) {
        DrawKnobOnScreen(track, landscape);
    } else {
        DrawKnobAt(PanelSurfaces.backBufferDC, KnobLeftEdge(track, landscape), track.top);
    }
}

int PaintPanel(HWND window) {
    DrawBackground();
    for (int i = 0; i < SliderCount; ++i) DrawKnob(i, KnobInBackBuffer);
    bool landscape = IsLandscapeScreen();
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    BitBlt(dc, 0, 0, PanelWidth(landscape) / DisplayScale, PanelHeight(landscape) / DisplayScale,
           PanelSurfaces.backBufferDC, 0, 0, SRCCOPY);
    EndPaint(window, &paint);
    return 1;
}
