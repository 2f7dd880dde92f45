// What the program asks of the screen: the frame buffer's width, once, and
// the orientation, every time it matters.
#include <cstring>

#include "app/app.h"

int DisplayScale = 1;

void DetectDisplayScale() {
    HDC screen = GetDC(nullptr);
    RawFrameBufferInfo frameBuffer;
    memset(&frameBuffer, 0, sizeof frameBuffer);
    // A refused escape leaves the record zero, which counts as a narrow screen.
    ExtEscape(screen, GETRAWFRAMEBUFFER, 0, nullptr, sizeof frameBuffer, (char*)&frameBuffer);
    ReleaseDC(nullptr, screen);
    if (frameBuffer.cxPixels < 480) DisplayScale = 2;
}

bool IsLandscapeScreen() {
    return GetSystemMetrics(SM_CXSCREEN) > GetSystemMetrics(SM_CYSCREEN);
}
