// Driver escapes. The display driver answers one: the description of its
// raw frame buffer, which the program reads for the screen's width. The
// device's configuration decides the width it reports, or that it refuses.
#include <cstring>

#include "core/device.h"
#include "objects.h"

namespace {

bool KnownDc(HDC dc) {
    auto lock = sim::gdi::LockObjects();
    return sim::gdi::FindDc(dc) != nullptr;
}

int DescribeFrameBuffer(int outSize, char* out) {
    const sim::device::Config& config = sim::device::Current();
    if (config.framebufferRefused) return 0;
    if (out == nullptr || outSize < static_cast<int>(sizeof(RawFrameBufferInfo))) return 0;
    RawFrameBufferInfo info{};
    info.wFormat = FORMAT_565;
    info.wBPP = 16;
    info.pFramePointer = 0;  // no memory of the screen is handed out
    info.cxStride = 2;
    info.cyStride = 2 * config.framebufferWidth;
    info.cxPixels = config.framebufferWidth;
    info.cyPixels = config.screenHeight;
    std::memcpy(out, &info, sizeof info);
    return 1;
}

}  // namespace

int ExtEscape(HDC dc, int escape, int /*inSize*/, LPCSTR /*in*/, int outSize, char* out) {
    if (!KnownDc(dc)) return 0;
    if (escape == GETRAWFRAMEBUFFER) return DescribeFrameBuffer(outSize, out);
    return 0;
}
