// The wave driver "WAV1:" of the handheld, which the desktop lacks: opening
// it gives a handle the shim tracks, its two private requests read and write
// the record, and device 0's wave-out volume is the device's volume word.
// Every other name, handle and device goes to the system.
#define CE_SHIM_IMPLEMENTATION
#include "ceplatform.h"

#include <mutex>
#include <set>

#include "devices/wave_state.h"
#include "wave_requests.h"

namespace {

namespace driver = sim::wave::driver;

constexpr MMRESULT kMmInvalidParameter = 11;

// The driver's open handles. Each is a real kernel object of its own (an
// event nobody signals), so that it never equals a handle the system gives
// out for something else while it is open.
class OpenDrivers {
  public:
    HANDLE Open() {
        HANDLE handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (handle == nullptr) return INVALID_HANDLE_VALUE;
        std::lock_guard<std::mutex> lock(mutex_);
        handles_.insert(handle);
        return handle;
    }
    bool Contains(HANDLE handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        return handles_.count(handle) != 0;
    }
    bool Close(HANDLE handle) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (handles_.erase(handle) == 0) return false;
        }
        CloseHandle(handle);
        return true;
    }

  private:
    std::mutex mutex_;
    std::set<HANDLE> handles_;
};

OpenDrivers& Drivers() {
    static auto* drivers = new OpenDrivers;
    return *drivers;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

}  // namespace

extern "C" HANDLE WINAPI ShimCreateFileW(LPCWSTR name, DWORD access, DWORD share,
                                         LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                         DWORD flags, HANDLE templateFile) {
    if (!driver::IsDriverName(name)) {
        return CreateFileW(name, access, share, security, disposition, flags, templateFile);
    }
    if (DWORD error = driver::Open(); error != 0) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return Drivers().Open();
}

extern "C" BOOL WINAPI ShimDeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize,
                                           LPVOID out, DWORD outSize, LPDWORD returned,
                                           LPOVERLAPPED overlapped) {
    if (!Drivers().Contains(device)) {
        return DeviceIoControl(device, code, in, inSize, out, outSize, returned, overlapped);
    }
    if (returned) *returned = 0;
    driver::Answer answer = driver::Request(code, in, inSize, out, outSize);
    if (answer.error != 0) return Fail(answer.error);
    if (returned) *returned = answer.returned;
    return TRUE;
}

extern "C" BOOL WINAPI ShimCloseHandle(HANDLE handle) {
    if (Drivers().Close(handle)) {
        ++sim::wave::ProcessCounters().closes;
        return TRUE;
    }
    return CloseHandle(handle);
}

// Device 0 is the device's own output, whose volume the codec applies; an
// open wave-out handle is the desktop's and goes to the system.
extern "C" MMRESULT WINAPI ShimWaveOutGetVolume(HWAVEOUT device, LPDWORD volume) {
    if (device != nullptr) return waveOutGetVolume(device, volume);
    if (volume == nullptr) return kMmInvalidParameter;
    *volume = sim::wave::ReadState().volume;
    return MMSYSERR_NOERROR;
}

extern "C" MMRESULT WINAPI ShimWaveOutSetVolume(HWAVEOUT device, DWORD volume) {
    if (device != nullptr) return waveOutSetVolume(device, volume);
    driver::SetVolume(volume);
    return MMSYSERR_NOERROR;
}
