// Moving the codec record and the master volume between memory and the
// device. Each request opens the wave driver and closes it again.
#include "codec/codec.h"

BYTE CodecSettings[CodecRecordSize] = {};
DWORD MasterVolume = 0;
bool CodecRecordKnown = false;

namespace {

const DWORD WriteCodecRecord = CTL_CODE(FILE_DEVICE_SOUND, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS);
const DWORD ReadCodecRecord = CTL_CODE(FILE_DEVICE_SOUND, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS);

const HWAVEOUT FirstWaveOut = nullptr;

// Bytes of the record that only the driver interprets.
const int DriverBytes[] = {0, 1, 2, 6, 8};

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

// Takes the driver's own bytes into the record and leaves the four values
// as the panel holds them.
bool FetchDriverBytes() {
    BYTE fetched[CodecRecordSize] = {};
    if (!RequestOnce(ReadCodecRecord, nullptr, 0, fetched, CodecRecordSize)) return false;
    for (int at : DriverBytes) CodecSettings[at] = fetched[at];
    CodecRecordKnown = true;
    return true;
}

}  // namespace

bool ReadCodecSettings() {
    if (!RequestOnce(ReadCodecRecord, nullptr, 0, CodecSettings, CodecRecordSize)) return false;
    CodecRecordKnown = true;
    DWORD volume = MasterVolume;  // kept when the query itself fails
    waveOutGetVolume(FirstWaveOut, &volume);
    MasterVolume = volume & 0xFFFF;
    return true;
}

bool ApplyCodecSettings() {
    if (!CodecRecordKnown && !FetchDriverBytes()) return false;
    if (!RequestOnce(WriteCodecRecord, CodecSettings, CodecRecordSize, nullptr, 0)) return false;
    waveOutSetVolume(FirstWaveOut, (MasterVolume << 16) | MasterVolume);
    return true;
}
