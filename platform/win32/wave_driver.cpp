// The wave driver "WAV1:" of the handheld, which the desktop lacks: opening
// it gives a handle the shim tracks, its two private requests read and write
// the record, and device 0's wave-out volume is the device's volume word.
// Every other name, handle and device goes to the system.
#define CE_SHIM_IMPLEMENTATION
#include "ceplatform.h"

#include <cstring>
#include <mutex>
#include <set>

#include "devices/wave_state.h"

namespace {

using sim::wave::ProcessCounters;

constexpr DWORD kReadRecord = CTL_CODE(FILE_DEVICE_SOUND, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD kWriteRecord = CTL_CODE(FILE_DEVICE_SOUND, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS);
static_assert(kReadRecord == 0x1D2004 && kWriteRecord == 0x1D2000);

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

// Device names are matched without regard to case; the name is plain ASCII,
// so only ASCII letters need folding.
bool IsDriverName(LPCWSTR name) {
    constexpr wchar_t kName[] = L"WAV1:";
    if (name == nullptr) return false;
    size_t i = 0;
    for (; kName[i] != L'\0'; ++i) {
        wchar_t c = name[i];
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
        if (c != kName[i]) return false;
    }
    return name[i] == L'\0';
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

BOOL ReadRequest(LPVOID out, DWORD inSize, DWORD outSize, LPDWORD returned) {
    ++ProcessCounters().reads;
    sim::wave::Record record;
    if (inSize != 0 || out == nullptr || outSize != record.size()) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (!sim::wave::RequestRead(&record)) return Fail(ERROR_GEN_FAILURE);
    std::memcpy(out, record.data(), record.size());
    if (returned) *returned = static_cast<DWORD>(record.size());
    return TRUE;
}

BOOL WriteRequest(LPVOID in, DWORD inSize, DWORD outSize) {
    ++ProcessCounters().writes;
    sim::wave::Record record;
    if (in == nullptr || inSize != record.size() || outSize != 0) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    std::memcpy(record.data(), in, record.size());
    if (!sim::wave::RequestWrite(record)) return Fail(ERROR_GEN_FAILURE);
    return TRUE;
}

}  // namespace

extern "C" HANDLE WINAPI ShimCreateFileW(LPCWSTR name, DWORD access, DWORD share,
                                         LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                         DWORD flags, HANDLE templateFile) {
    if (!IsDriverName(name)) {
        return CreateFileW(name, access, share, security, disposition, flags, templateFile);
    }
    ++ProcessCounters().opens;
    if (sim::wave::ReadState().fault == sim::wave::Fault::Absent) {
        SetLastError(ERROR_FILE_NOT_FOUND);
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
    switch (code) {
        case kReadRecord:
            return ReadRequest(out, inSize, outSize, returned);
        case kWriteRecord:
            return WriteRequest(in, inSize, outSize);
        default:
            return Fail(ERROR_NOT_SUPPORTED);
    }
}

extern "C" BOOL WINAPI ShimCloseHandle(HANDLE handle) {
    if (Drivers().Close(handle)) {
        ++ProcessCounters().closes;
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
    ++ProcessCounters().volumeSets;
    sim::wave::WriteVolume(volume);
    return MMSYSERR_NOERROR;
}
