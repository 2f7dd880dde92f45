#include "core/host_driver.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace sim::host {
namespace {

struct Loaded {
    const ce_host_driver* table = nullptr;
    std::string error;
};

// What the loader said of the last failure; dlerror() may say nothing.
std::string LoaderError() {
    const char* text = dlerror();
    return text ? text : "no reason given";
}

// The module lies beside the program; a program run from elsewhere than the
// folder it was built into finds it where the build put it.
std::filesystem::path ModulePath() {
    std::error_code ignored;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ignored);
    std::filesystem::path beside = self.parent_path() / MIRELO_HOST_DRIVER_NAME;
    if (!self.empty() && access(beside.c_str(), F_OK) == 0) return beside;
    return std::filesystem::path(MIRELO_HOST_DRIVER_DIR) / MIRELO_HOST_DRIVER_NAME;
}

Loaded Load() {
    std::filesystem::path path = ModulePath();
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        return {nullptr, "the host driver cannot be loaded (" + LoaderError() + ")"};
    auto entry = reinterpret_cast<ce_host_driver_entry>(dlsym(module, CE_HOST_DRIVER_ENTRY));
    const ce_host_driver* table = entry ? entry() : nullptr;
    if (table == nullptr || table->version != CE_HOST_DRIVER_VERSION ||
        table->size < sizeof(ce_host_driver)) {
        dlclose(module);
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
