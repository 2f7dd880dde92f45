// The wave driver "WAV1:" as a kernel handle with its two private requests,
// and the wave-out volume of device 0.
#include <memory>

#include "devices/wave_state.h"
#include "kernel/handles.h"
#include "wave_requests.h"

namespace {

namespace driver = sim::wave::driver;

constexpr MMRESULT kMmInvalidParameter = 11;

class WaveDevice final : public sim::kernel::Object {
  public:
    // Counting here ties the count to the end of the object's life, whichever way the handle's
    // object is let go.
    ~WaveDevice() override { ++sim::wave::ProcessCounters().closes; }
};

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

}  // namespace

HANDLE CreateFileW(LPCWSTR name, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    // Only the name matters. A driver set to absent fails with the same error as a name that is
    // not the driver's.
    DWORD error = driver::IsDriverName(name) ? driver::Open() : driver::kFileNotFound;
    if (error != 0) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return sim::kernel::Insert(std::make_unique<WaveDevice>());
}

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                     LPDWORD returned, LPOVERLAPPED) {
    // Cleared before any check, so that a refused request reports zero bytes.
    if (returned) *returned = 0;
    // Checked before the request is passed on, so a call on a wrong handle does not count as a
    // read or write.
    if (sim::kernel::LookupAs<WaveDevice>(device) == nullptr) return Fail(ERROR_INVALID_HANDLE);
    driver::Answer answer = driver::Request(code, in, inSize, out, outSize);
    if (answer.error != 0) return Fail(answer.error);
    if (returned) *returned = answer.returned;
    return TRUE;
}

MMRESULT waveOutGetVolume(HWAVEOUT device, LPDWORD volume) {
    // Only a null handle stands for device 0. The device is checked before the pointer, so its
    // error wins when both are wrong.
    if (device != nullptr) return MMSYSERR_BADDEVICEID;
    if (volume == nullptr) return kMmInvalidParameter;
    *volume = sim::wave::ReadState().volume;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutSetVolume(HWAVEOUT device, DWORD volume) {
    if (device != nullptr) return MMSYSERR_BADDEVICEID;
    driver::SetVolume(volume);
    return MMSYSERR_NOERROR;
}
