/*
 * Carries out the driver's open, read, write and volume calls on plain integers and pointers,
 * where error 0 means success. Request picks the handler by control code; the handler counts the
 * call, checks the buffers and moves the record through RequestRead or RequestWrite, which apply
 * the fault. The counters are shared by the whole process.
 */
#include "wave_requests.h"

#include <cstring>

#include "devices/wave_state.h"

namespace sim::wave::driver {
namespace {

// The system's control code: the sound device type, a function of the
// driver's own range, buffered, any access.
constexpr uint32_t ControlCode(uint32_t function) {
    constexpr uint32_t kSoundDevice = 0x1D;
    // For function 0x801 this is 0x1D0000 | 0x2004, which is 0x1D2004.
    return kSoundDevice << 16 | function << 2;
}
constexpr uint32_t kReadRecord = ControlCode(0x801);
constexpr uint32_t kWriteRecord = ControlCode(0x800);
static_assert(kReadRecord == 0x1D2004 && kWriteRecord == 0x1D2000);

constexpr uint32_t kGenFailure = 31;
constexpr uint32_t kNotSupported = 50;
constexpr uint32_t kInvalidParameter = 87;

Answer ReadRequest(uint32_t inSize, void* out, uint32_t outSize) {
    ++ProcessCounters().reads;
    Record record;
    // The size must be exactly the record's nine bytes; a larger buffer is refused too. The
    // request has been counted by then.
    if (inSize != 0 || out == nullptr || outSize != record.size()) return {kInvalidParameter, 0};
    if (!RequestRead(&record)) return {kGenFailure, 0};
    std::memcpy(out, record.data(), record.size());
    return {0, static_cast<uint32_t>(record.size())};
}

Answer WriteRequest(const void* in, uint32_t inSize, uint32_t outSize) {
    ++ProcessCounters().writes;
    Record record;
    if (in == nullptr || inSize != record.size() || outSize != 0) return {kInvalidParameter, 0};
    std::memcpy(record.data(), in, record.size());
    if (!RequestWrite(record)) return {kGenFailure, 0};
    return {0, 0};
}

}  // namespace

// The name is plain ASCII, so only ASCII letters need folding.
bool IsDriverName(const wchar_t* name) {
    constexpr wchar_t kName[] = L"WAV1:";
    if (name == nullptr) return false;
    size_t i = 0;
    for (; kName[i] != L'\0'; ++i) {
        wchar_t c = name[i];
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
        // A shorter name fails here at its terminator, so nothing past its end is read.
        if (c != kName[i]) return false;
    }
    // The name must end here too: "wav1:" matches, "WAV1:x" does not.
    return name[i] == L'\0';
}

uint32_t Open() {
    // Counted before the fault is looked at, so a failed open counts too.
    ++ProcessCounters().opens;
    return ReadState().fault == Fault::Absent ? kFileNotFound : 0;
}

Answer Request(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize) {
    switch (code) {
        case kReadRecord:
            return ReadRequest(inSize, out, outSize);
        case kWriteRecord:
            return WriteRequest(in, inSize, outSize);
        default:
            return {kNotSupported, 0};
    }
}

void SetVolume(uint32_t volume) {
    ++ProcessCounters().volumeSets;
    WriteVolume(volume);
}

}  // namespace sim::wave::driver
