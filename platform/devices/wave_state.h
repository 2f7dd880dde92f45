// The state of the wave driver "WAV1:", kept in the device's home so that it
// outlives the programs, as the hardware keeps it while powered.
#pragma once

#include <array>
#include <cstdint>

namespace sim::wave {

enum class Fault { None, Absent, RefuseRead, RefuseWrite };

struct State {
    std::array<uint8_t, 9> record{};
    uint32_t volume = 0;
    Fault fault = Fault::None;
};

State ReadState();
void WriteRecord(const std::array<uint8_t, 9>& record);
void WriteVolume(uint32_t volume);
void SetFault(Fault fault);

// Counts of what the driver has been asked in this process, for tests:
// opens, read and write requests, closes, volume settings.
struct Counters {
    int opens = 0;
    int reads = 0;
    int writes = 0;
    int closes = 0;
    int volumeSets = 0;
};
Counters& ProcessCounters();

}  // namespace sim::wave
