// Loading the skin and building, and freeing, the panel's drawing surfaces.
#include "skin/skin.h"

#include "app/app.h"

DrawingSurfaces PanelSurfaces = {};

namespace {

const COLORREF Magenta = RGB(255, 0, 255);
const COLORREF White = RGB(255, 255, 255);
const COLORREF Black = RGB(0, 0, 0);

// The executable's own path, or false when it is missing or was cut short.
bool GetSkinPath(const WCHAR* fileName, WCHAR* skinPath) {
    WCHAR modulePath[SkinPathCapacity] = {};
    DWORD length = GetModuleFileNameW(nullptr, modulePath, SkinPathCapacity);
    if (length == 0 || length >= (DWORD)SkinPathCapacity) return false;
    return JoinSkinPath(modulePath, fileName, skinPath);
}

HBITMAP LoadSkinImage(bool landscape) {
    WCHAR skinPath[SkinPathCapacity] = {};
    if (!GetSkinPath(landscape ? L"skin_l.jpg" : L"skin.jpg", skinPath)) return nullptr;
    return SHLoadImageFile(skinPath);
}

void CreateDCsAndBackBuffer(bool landscape) {
    HDC screen = GetDC(nullptr);
    PanelSurfaces.skinDC = CreateCompatibleDC(screen);
    PanelSurfaces.maskDC = CreateCompatibleDC(screen);
    PanelSurfaces.backBufferDC = CreateCompatibleDC(screen);
    PanelSurfaces.backBuffer = landscape ? CreateCompatibleBitmap(screen, 640, 430)
                                         : CreateCompatibleBitmap(screen, 480, 590);
    ReleaseDC(nullptr, screen);
}

// The mask takes 1 where the knob picture is magenta; those pixels are then
// turned black in the skin so that the knob can be ORed onto the panel.
void BuildKnobMask() {
    SetBkColor(PanelSurfaces.skinDC, Magenta);
    BitBlt(PanelSurfaces.maskDC, 0, 0, KnobPictureWidth, KnobPictureHeight, PanelSurfaces.skinDC, 0,
           0, SRCCOPY);
    SetTextColor(PanelSurfaces.skinDC, White);
    SetBkColor(PanelSurfaces.skinDC, Black);
    BitBlt(PanelSurfaces.skinDC, 0, 0, KnobPictureWidth, KnobPictureHeight, PanelSurfaces.maskDC, 0,
           0, SRCAND);
}

void FreeDC(HDC& dc) {
    if (dc == nullptr) return;
    DeleteDC(dc);
    dc = nullptr;
}

void FreeBitmap(HBITMAP& bitmap) {
    if (bitmap == nullptr) return;
    DeleteObject(bitmap);
    bitmap = nullptr;
}

}  // namespace

int LoadSkin() {
    bool landscape = IsLandscapeScreen();
    CreateDCsAndBackBuffer(landscape);
    PanelSurfaces.skinBitmap = LoadSkinImage(landscape);
    if (PanelSurfaces.skinBitmap == nullptr) {
        MessageBoxW(nullptr, L"Couldn't open skin.bmp!", L"Error", MB_OK | MB_ICONERROR);
        return 0;
    }
    PanelSurfaces.maskBitmap = CreateBitmap(KnobPictureWidth, KnobPictureHeight, 1, 1, nullptr);
    SelectObject(PanelSurfaces.skinDC, PanelSurfaces.skinBitmap);
    SelectObject(PanelSurfaces.maskDC, PanelSurfaces.maskBitmap);
    SelectObject(PanelSurfaces.backBufferDC, PanelSurfaces.backBuffer);
    BuildKnobMask();
    return 1;
}

// The DCs go first: a bitmap still selected into a DC cannot be freed.
void ReleaseSkin() {
    FreeDC(PanelSurfaces.maskDC);
    FreeDC(PanelSurfaces.skinDC);
    FreeDC(PanelSurfaces.backBufferDC);
    FreeBitmap(PanelSurfaces.maskBitmap);
    FreeBitmap(PanelSurfaces.skinBitmap);
    FreeBitmap(PanelSurfaces.backBuffer);
}
