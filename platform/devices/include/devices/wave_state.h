// The state of the wave driver "WAV1:", kept in the device's home so that it
// outlives the programs, as the hardware keeps it while powered.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sim::wave {

enum class Fault { None, Absent, RefuseRead, RefuseWrite };

using Record = std::array<uint8_t, 9>;

// What a new device starts with: Bass 5, Treble 4, 3D 3, headphones 5, both
// channels at full volume.
constexpr Record kFactoryRecord = {0x00, 0x01, 0x02, 0x05, 0x04, 0x03, 0x06, 0x05, 0x00};
constexpr uint32_t kFactoryVolume = 0xFFFFFFFF;

struct State {
    std::array<uint8_t, 9> record{};
    uint32_t volume = 0;
    Fault fault = Fault::None;
    bool operator==(const State&) const = default;
};

State ReadState();
// Each false when the change could not be made.
bool WriteRecord(const std::array<uint8_t, 9>& record);
bool WriteVolume(uint32_t volume);
bool SetFault(Fault fault);

// Whether this process works on the device's state, the one its other
// processes see; false when the home could not hold it (a full disk, say)
// and the process keeps a state of its own.
bool StateIsShared();

// The driver's own read and write requests: the fault is looked at and the
// record moved in one step. False when the fault refuses the request.
bool RequestRead(Record* record);
bool RequestWrite(const Record& record);

// <home>/wav1.state, shared by every process of the device.
std::filesystem::path StateFile();

// The forms of mirelo-device: "record 000102050403060500 volume ffffffff",
// and the fault names none, absent, refuse-read and refuse-write.
std::string FormatState(const State& state);
bool ParseRecord(std::string_view hex, Record* record);
bool ParseVolume(std::string_view hex, uint32_t* volume);
std::optional<Fault> ParseFault(std::string_view name);
const char* FaultName(Fault fault);

// The codec's settings in the record, as the codec reads its bytes: each a
// signed byte held to the codec's range.
struct Steps {
    int bass;        // byte 3, -12..12
    int treble;      // byte 4, -12..12
    int depth;       // byte 5, 3D, 0..8
    int headphones;  // byte 7, 0 (muted)..8
};
Steps StepsOf(const Record& record);
// The bytes of the codec's settings it reads as another value, in words:
// "bass 0x30 as +12, 3D 0xff as 0"; empty when it reads each as it is.
std::string HeldSettings(const Record& record);

// Counts of what the driver has been asked in this process, for tests:
// opens, read and write requests, closes, volume settings. A request counts
// whether the driver granted it or not.
struct Counters {
    int opens = 0;
    int reads = 0;
    int writes = 0;
    int closes = 0;
    int volumeSets = 0;
};
Counters& ProcessCounters();

}  // namespace sim::wave
