// The wave driver's state in the words of mirelo-device: the record and the
// volume in hex, and the fault names.
#include <algorithm>
#include <cstdio>

#include "devices/wave_state.h"

namespace sim::wave {
namespace {

// Takes both letter cases; -1 marks any other character, which both parsers test for before they
// shift a digit in.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The cast brings back the sign that the unsigned byte hides: 0xf4 is -12 here, while as a plain
// 244 it would clamp to +12.
int Signed(uint8_t byte) {
    return static_cast<int8_t>(byte);
}

// Only the plus has to be added: to_string writes the minus itself, and zero stays bare.
std::string WithSign(int value) {
    return value > 0 ? "+" + std::to_string(value) : std::to_string(value);
}

}  // namespace

// Bytes out of range are pulled to the nearest bound, not refused: 0x14 in byte 3 gives bass 12,
// and 0xff in byte 5, read as -1, gives depth 0.
Steps StepsOf(const Record& record) {
    Steps steps;
    steps.bass = std::clamp(Signed(record[3]), -12, 12);
    steps.treble = std::clamp(Signed(record[4]), -12, 12);
    steps.depth = std::clamp(Signed(record[5]), 0, 8);
    steps.headphones = std::clamp(Signed(record[7]), 0, 8);
    return steps;
}

// Lists only the settings whose byte StepsOf had to clamp, so a record in range gives an empty
// string; bass 0x14 gives "bass 0x14 as +12".
std::string HeldSettings(const Record& record) {
    const Steps steps = StepsOf(record);
    const struct {
        const char* name;
        size_t byte;
        int read;
        bool signedSetting;
    } settings[] = {{"bass", 3, steps.bass, true},
                    {"treble", 4, steps.treble, true},
                    {"3D", 5, steps.depth, false},
                    {"headphones", 7, steps.headphones, false}};
    std::string text;
    for (const auto& setting : settings) {
        if (Signed(record[setting.byte]) == setting.read) continue;
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02x", record[setting.byte]);
        text += (text.empty() ? "" : ", ") + std::string(setting.name) + " " + hex + " as " +
                (setting.signedSetting ? WithSign(setting.read) : std::to_string(setting.read));
    }
    return text;
}

// Zero padding keeps the widths fixed, 18 digits and 8, the lengths ParseRecord and ParseVolume
// insist on. The fault is left out.
std::string FormatState(const State& state) {
    std::string text = "record ";
    char part[16];
    for (uint8_t byte : state.record) {
        std::snprintf(part, sizeof(part), "%02x", byte);
        text += part;
    }
    std::snprintf(part, sizeof(part), "%08x", static_cast<unsigned>(state.volume));
    return text + " volume " + part;
}

// The digits gather in a local copy, so a refused text leaves `*record` as it was.
bool ParseRecord(std::string_view hex, Record* record) {
    if (hex.size() != 2 * record->size()) return false;
    Record parsed{};
    for (size_t i = 0; i < parsed.size(); ++i) {
        int high = HexDigit(hex[2 * i]), low = HexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        parsed[i] = static_cast<uint8_t>(high << 4 | low);
    }
    *record = parsed;
    return true;
}

// Exactly eight digits fill the 32 bits, so the shift loses none; a "0x" prefix is refused.
bool ParseVolume(std::string_view hex, uint32_t* volume) {
    if (hex.size() != 8) return false;
    uint32_t parsed = 0;
    for (char c : hex) {
        int digit = HexDigit(c);
        if (digit < 0) return false;
        parsed = parsed << 4 | static_cast<uint32_t>(digit);
    }
    *volume = parsed;
    return true;
}

// Compares with FaultName's own spellings, case included; a new fault must join this list too, or
// its name will not parse.
std::optional<Fault> ParseFault(std::string_view name) {
    for (Fault fault : {Fault::None, Fault::Absent, Fault::RefuseRead, Fault::RefuseWrite}) {
        if (name == FaultName(fault)) return fault;
    }
    return std::nullopt;
}

const char* FaultName(Fault fault) {
    switch (fault) {
        case Fault::None:
            return "none";
        case Fault::Absent:
            return "absent";
        case Fault::RefuseRead:
            return "refuse-read";
        case Fault::RefuseWrite:
            return "refuse-write";
    }
    // Reached only by a value that is none of the enumerators.
    return "none";
}

}  // namespace sim::wave
