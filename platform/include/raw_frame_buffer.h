// The handheld's escape that describes the frame buffer, and the record it
// fills; shared by the simulated device and the Windows shim. Include it
// after the platform's basic types (WORD, DWORD).
#pragma once

#include <cstddef>

#define GETRAWFRAMEBUFFER 0x00020001
#define FORMAT_565 1
#define FORMAT_555 2
#define FORMAT_OTHER 3

// The handheld is a 32-bit machine: its frame pointer is one 32-bit word,
// which keeps the record at 24 bytes and cxPixels at byte 16 on a 64-bit
// host too.
struct RawFrameBufferInfo {
    WORD wFormat;
    WORD wBPP;
    DWORD pFramePointer;
    int cxStride;
    int cyStride;
    int cxPixels;
    int cyPixels;
};
static_assert(sizeof(RawFrameBufferInfo) == 24, "the escape's record is 24 bytes");
static_assert(offsetof(RawFrameBufferInfo, cxPixels) == 16, "cxPixels lies at byte 16");
