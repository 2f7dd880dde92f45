/*
 * Loads the driver module, checks the table its entry returns and keeps the outcome for later
 * callers.
 */
#include "core/host_driver.h"

#include "core/module.h"

namespace sim::host {
namespace {

struct Loaded {
    const ce_host_driver* table = nullptr;
    std::string error;
};

Loaded Load() {
    std::filesystem::path path = ModulePath(MIRELO_HOST_DRIVER_NAME, MIRELO_HOST_DRIVER_DIR);
    std::string reason;
    void* entry = LoadModuleEntry(path, CE_HOST_DRIVER_ENTRY, &reason);
    // A null entry with an empty reason means the module lacks the function; that case falls
    // through to the second message.
    if (entry == nullptr && !reason.empty()) {
        return {nullptr, "the host driver cannot be loaded (" + reason + ")"};
    }
    const ce_host_driver* table = entry ? reinterpret_cast<ce_host_driver_entry>(entry)() : nullptr;
    // A larger table passes; a smaller one would be read past its end.
    if (table == nullptr || table->version != CE_HOST_DRIVER_VERSION ||
        table->size < sizeof(ce_host_driver)) {
        return {nullptr, "the host driver " + path.string() + " is not one this program can use"};
    }
    return {table, {}};
}

}  // namespace

const ce_host_driver* Driver(std::string* error) {
    static const Loaded loaded = Load();
    if (loaded.table == nullptr) *error = loaded.error;
    return loaded.table;
}

}  // namespace sim::host
