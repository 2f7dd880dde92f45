// The wave driver "WAV1:" as a kernel handle with its two private requests,
// and the wave-out volume of device 0.
#include <cstring>
#include <memory>

#include "devices/wave_state.h"
#include "kernel/handles.h"

namespace {

using sim::wave::ProcessCounters;

constexpr DWORD kReadRecord = CTL_CODE(FILE_DEVICE_SOUND, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD kWriteRecord = CTL_CODE(FILE_DEVICE_SOUND, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS);
static_assert(kReadRecord == 0x1D2004 && kWriteRecord == 0x1D2000);

constexpr MMRESULT kMmInvalidParameter = 11;

class WaveDevice final : public sim::kernel::Object {
  public:
    ~WaveDevice() override { ++ProcessCounters().closes; }
};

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

HANDLE CreateFileW(LPCWSTR name, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    if (!IsDriverName(name)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    ++ProcessCounters().opens;
    if (sim::wave::ReadState().fault == sim::wave::Fault::Absent) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return sim::kernel::Insert(std::make_unique<WaveDevice>());
}

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                     LPDWORD returned, LPOVERLAPPED) {
    if (returned) *returned = 0;
    if (sim::kernel::LookupAs<WaveDevice>(device) == nullptr) return Fail(ERROR_INVALID_HANDLE);
    switch (code) {
        case kReadRecord:
            return ReadRequest(out, inSize, outSize, returned);
        case kWriteRecord:
            return WriteRequest(in, inSize, outSize);
        default:
            return Fail(ERROR_NOT_SUPPORTED);
    }
}

MMRESULT waveOutGetVolume(HWAVEOUT device, LPDWORD volume) {
    if (device != nullptr) return MMSYSERR_BADDEVICEID;
    if (volume == nullptr) return kMmInvalidParameter;
    *volume = sim::wave::ReadState().volume;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutSetVolume(HWAVEOUT device, DWORD volume) {
    if (device != nullptr) return MMSYSERR_BADDEVICEID;
    ++ProcessCounters().volumeSets;
    sim::wave::WriteVolume(volume);
    return MMSYSERR_NOERROR;
}
