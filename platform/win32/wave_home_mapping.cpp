// The wave driver's state on Windows, in the device's home: the same file as
// the simulated device's, opened once by each process.
#include "devices/wave_state.h"
#include "wave_home.h"
#include "wave_mapping.h"

namespace sim::wave {

// The home is looked up once: a Windows program's environment is its own.
Mapping CurrentMapping() {
    static const Mapping mapping = [] {
        file::Folder* folder = file::OpenFolder(ce_shim::DeviceHome());
        bool own = false;
        layout::Layout* shared = file::OpenShared(*folder, &own);
        return Mapping{shared, folder, own};
    }();
    return mapping;
}

std::filesystem::path StateFile() {
    return ce_shim::DeviceHome() / file::kStateName;
}

}  // namespace sim::wave
