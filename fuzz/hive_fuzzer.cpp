// The hive file: whatever lies in <home>/registry/HKCU.hive when a process
// reads the registry. A hive that decodes must encode back to a hive that
// decodes to the same keys; one that does not is set aside, and the registry
// reads as empty.
#include <cstdlib>
#include <string_view>

#include "registry/hive_file.h"
#include "registry/registry_store.h"
#include "scratch_home.h"

namespace {

bool SameHive(const sim::registry::Hive& a, const sim::registry::Hive& b) {
    return a.Encode() == b.Encode();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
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
    sim::registry::Hive loaded = sim::registry::LoadHive();
    if (!SameHive(loaded, intact ? decoded : sim::registry::Hive())) std::abort();
    sim::registry::ExportCurrentUser();
    return 0;
}
