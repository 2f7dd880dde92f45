// Moving the codec record and the master volume between memory and the
// device. Each call opens the wave driver for one request and closes it.
#include "codec/codec.h"

BYTE CodecSettings[CodecRecordSize] = {};
DWORD MasterVolume = 0;

namespace {

const DWORD WriteCodecRecord = CTL_CODE(FILE_DEVICE_SOUND, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS);
const DWORD ReadCodecRecord = CTL_CODE(FILE_DEVICE_SOUND, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS);

const HWAVEOUT FirstWaveOut = nullptr;

HANDLE OpenWaveDriver() {
    return CreateFileW(L"WAV1:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

bool RequestOnce(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize) {
    HANDLE driver = OpenWaveDriver();
    if (driver == INVALID_HANDLE_VALUE || driver == nullptr) return false;
    DWORD returned = 0;
    BOOL done = DeviceIoControl(driver, code, in, inSize, out, outSize, &returned, nullptr);
    CloseHandle(driver);
    return done != FALSE;
}

}  // namespace

bool ReadCodecSettings() {
    if (!RequestOnce(ReadCodecRecord, nullptr, 0, CodecSettings, CodecRecordSize)) return false;
    DWORD volume = MasterVolume;  // kept when the query itself fails
    waveOutGetVolume(FirstWaveOut, &volume);
    MasterVolume = volume & 0xFFFF;
    return true;
}

bool ApplyCodecSettings() {
    if (!RequestOnce(WriteCodecRecord, CodecSettings, CodecRecordSize, nullptr, 0)) return false;
    waveOutSetVolume(FirstWaveOut, (MasterVolume << 16) | MasterVolume);
    return true;
}
