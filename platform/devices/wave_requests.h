// What the wave driver "WAV1:" answers, the same on every platform: the name
// that opens it, its two private requests and the setting of device 0's
// volume. Each answer is 0 or the error code the caller's last error takes;
// the platform keeps the handles and sets the error.
#pragma once

#include <cstdint>

namespace sim::wave::driver {

constexpr uint32_t kFileNotFound = 2;

// "WAV1:" in any case.
bool IsDriverName(const wchar_t* name);

// An open of the driver, counted: 0, or kFileNotFound when the driver is
// absent.
uint32_t Open();

struct Answer {
    uint32_t error;     // 0 when granted
    uint32_t returned;  // the bytes written to `out`
};

// Request `code` of an open handle, with the caller's buffers: 0x1D2004 reads
// the record into `out`, 0x1D2000 writes it from `in`.
Answer Request(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize);

// Device 0's volume word, counted.
void SetVolume(uint32_t volume);

}  // namespace sim::wave::driver
