// The verbs that read and write the device's files directly.
#include <cstdio>
#include <filesystem>

#include "core/device.h"
#include "devices/wave_state.h"
#include "registry/registry_store.h"
#include "tool.h"

namespace mirelo_device {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ParseRecord(const std::string& text, std::array<uint8_t, 9>* record) {
    if (text.size() != 18) return false;
    for (size_t i = 0; i < record->size(); ++i) {
        int high = HexDigit(text[2 * i]);
        int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        (*record)[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return true;
}

bool ParseVolume(const std::string& text, uint32_t* volume) {
    if (text.empty() || text.size() > 8) return false;
    uint32_t value = 0;
    for (char c : text) {
        int digit = HexDigit(c);
        if (digit < 0) return false;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    *volume = value;
    return true;
}

}  // namespace

int Codec(const Args& args) {
    if (!args.empty()) return Usage("codec");
    sim::wave::State state = sim::wave::ReadState();
    std::printf("record ");
    for (uint8_t byte : state.record) std::printf("%02x", byte);
    std::printf(" volume %08x\n", static_cast<unsigned>(state.volume));
    return kDone;
}

int CodecSet(const Args& args) {
    std::array<uint8_t, 9> record{};
    uint32_t volume = 0;
    if (args.empty() || args.size() > 2 || !ParseRecord(args[0], &record) ||
        (args.size() == 2 && !ParseVolume(args[1], &volume))) {
        return Usage("codec-set RECORD [VOLUME]  (RECORD: 18 hex digits, VOLUME: 8)");
    }
    sim::wave::WriteRecord(record);
    if (args.size() == 2) sim::wave::WriteVolume(volume);
    return kDone;
}

int Fault(const Args& args) {
    static const std::pair<const char*, sim::wave::Fault> kFaults[] = {
        {"none", sim::wave::Fault::None},
        {"absent", sim::wave::Fault::Absent},
        {"refuse-read", sim::wave::Fault::RefuseRead},
        {"refuse-write", sim::wave::Fault::RefuseWrite},
    };
    if (args.size() == 2 && args[0] == "wav1") {
        for (const auto& [name, fault] : kFaults) {
            if (args[1] == name) {
                sim::wave::SetFault(fault);
                return kDone;
            }
        }
    }
    return Usage("fault wav1 none|absent|refuse-read|refuse-write");
}

int Reg(const Args& args) {
    if (!args.empty()) return Usage("reg");
    std::string text, error;
    if (!sim::registry::ExportCurrentUser(&text, &error)) return Fail(error);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return kDone;
}

int RegImport(const Args& args) {
    if (args.size() != 1) return Usage("reg-import FILE");
    std::string error;
    if (!sim::registry::ImportFile(args[0], &error)) return Fail(error);
    return kDone;
}

int OfflineStatus() {
    const sim::device::Config& config = sim::device::Current();
    // The same form the program's own status takes.
    std::printf("{\"screen\":[%d,%d],\"windows\":[],\"tray\":[],\"box\":null,\"menu\":null}\n",
                config.screenWidth, config.screenHeight);
    return kDone;
}

}  // namespace mirelo_device
