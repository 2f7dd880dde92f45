// The raw-frame-buffer escape, answered from the desktop screen's size. The
// desktop gives no frame pointer that a program may write to, so the record
// describes the screen and leaves the pointer zero.
#define CE_SHIM_IMPLEMENTATION
#include "ceplatform.h"

#include <cstring>

namespace {

RawFrameBufferInfo DescribeScreen(HDC dc) {
    RawFrameBufferInfo info{};
    const int bitsPerPixel = dc ? GetDeviceCaps(dc, BITSPIXEL) : 32;
    info.wBPP = static_cast<WORD>(bitsPerPixel);
    info.wFormat = bitsPerPixel == 16 ? FORMAT_565 : FORMAT_OTHER;
    info.cxPixels = GetSystemMetrics(SM_CXSCREEN);
    info.cyPixels = GetSystemMetrics(SM_CYSCREEN);
    info.cxStride = bitsPerPixel / 8;
    info.cyStride = info.cxPixels * info.cxStride;
    return info;
}

int AnswerFrameBuffer(HDC dc, int outSize, LPSTR out) {
    if (!out || outSize < static_cast<int>(sizeof(RawFrameBufferInfo))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    const RawFrameBufferInfo info = DescribeScreen(dc);
    std::memcpy(out, &info, sizeof info);
    return 1;
}

bool AsksAboutFrameBuffer(int inSize, LPCSTR in) {
    DWORD asked = 0;
    if (!in || inSize < static_cast<int>(sizeof asked)) return false;
    std::memcpy(&asked, in, sizeof asked);
    return asked == GETRAWFRAMEBUFFER;
}

}  // namespace

extern "C" int WINAPI ShimExtEscape(HDC dc, int escape, int inSize, LPCSTR in, int outSize,
                                    LPSTR out) {
    if (escape == GETRAWFRAMEBUFFER) return AnswerFrameBuffer(dc, outSize, out);
    if (escape == QUERYESCSUPPORT && AsksAboutFrameBuffer(inSize, in)) return 1;
    return ExtEscape(dc, escape, inSize, in, outSize, out);
}
