// The hive file: whatever lies in <home>/registry/HKCU.hive when a process
// reads the registry. A hive that decodes must encode back to a hive that
// decodes to the same keys; one that does not is set aside, and the registry
// reads as empty. Read again, unchanged, it reads the same.
//
// The input's first byte chooses whether the harness first makes the header's
// length and checksum agree with the rest, so that the fuzzer reaches the
// keys and values behind the checksum too; the rest is the file.
#include <cstdlib>
#include <string_view>

#include "registry/hive_file.h"
#include "registry/registry_store.h"
#include "scratch_home.h"

namespace {

constexpr size_t kLengthAt = 12;  // after the magic and the version
constexpr size_t kHeaderSize = 20;

uint32_t Crc32(std::string_view bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (char byte : bytes) {
        crc ^= static_cast<uint8_t>(byte);
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

void PutU32(std::string* bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>(value >> (8 * i));
}

std::string FileOf(const uint8_t* data, size_t size) {
    std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((data[0] & 1) != 0 && file.size() >= kHeaderSize) {
        std::string_view payload = std::string_view(file).substr(kHeaderSize);
        uint32_t checksum = Crc32(payload);
        PutU32(&file, kLengthAt, static_cast<uint32_t>(payload.size()));
        PutU32(&file, kLengthAt + 4, checksum);
    }
    return file;
}

bool SameHive(const sim::registry::Hive& a, const sim::registry::Hive& b) {
    return a.Encode() == b.Encode();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string bytes = FileOf(data, size);
    sim::registry::Hive decoded;
    bool intact = sim::registry::Hive::Decode(bytes, &decoded);
    if (intact) {
        sim::registry::Hive again;
        if (!sim::registry::Hive::Decode(decoded.Encode(), &again) || !SameHive(decoded, again)) {
            std::abort();
        }
    }

    const auto& home = fuzz::Homes().Fresh();
    std::filesystem::create_directory(home / "registry");
    fuzz::WriteFile(sim::registry::HiveFile(), bytes);
    sim::registry::Hive empty;
    // A hive that does not decode is set aside and reads as an empty one.
    auto loaded = sim::registry::LoadHive();
    if (!loaded || !SameHive(*loaded, intact ? decoded : empty)) std::abort();
    // Read again with the file unchanged: the hive kept is the same.
    auto kept = sim::registry::LoadHive();
    if (!kept || !SameHive(*kept, *loaded)) std::abort();
    sim::registry::ExportCurrentUser();
    return 0;
}
