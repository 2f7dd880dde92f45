// The wave driver's state on Windows, in the device's home: the same file as
// the simulated device's, opened once by each process.
#include "devices/wave_state.h"
#include "wave_home.h"
#include "wave_mapping.h"
#include "wave_state_file.h"

namespace sim::wave {
namespace {

struct HomeState {
    explicit HomeState(const std::filesystem::path& home) : writers(home / L"wav1.lock") {}
    ce_shim::wave_file::Writers writers;
    layout::Layout* shared = nullptr;
};

}  // namespace

// The home is looked up once: a Windows program's environment is its own.
Mapping CurrentMapping() {
    static HomeState* state = [] {
        auto* fresh = new HomeState(ce_shim::DeviceHome());
        fresh->shared = ce_shim::wave_file::OpenShared(StateFile(), fresh->writers);
        return fresh;
    }();
    return {state->shared, state->writers};
}

std::filesystem::path StateFile() {
    return ce_shim::DeviceHome() / L"wav1.state";
}

}  // namespace sim::wave
