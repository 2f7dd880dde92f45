// The driver's state file of the device's home on the simulated device: the
// home may change under a test, and each gets its own mapping.
#include <atomic>
#include <deque>
#include <mutex>

#include "core/device.h"
#include "devices/wave_state.h"
#include "wave_file.h"
#include "wave_mapping.h"

namespace sim::wave {
namespace {

struct HomeState {
    explicit HomeState(std::string path) : home(std::move(path)), folder(file::OpenFolder(home)) {}
    ~HomeState() { file::CloseFolder(folder); }
    HomeState(const HomeState&) = delete;
    HomeState& operator=(const HomeState&) = delete;
    const std::string home;
    file::Folder* folder;
    layout::Layout* shared = nullptr;
    bool own = false;
    std::atomic<uint64_t> configVersion{0};  // the device configuration it was last found for
};

std::atomic<HomeState*> g_current{nullptr};
std::mutex g_guard;
std::deque<HomeState>* g_all = new std::deque<HomeState>;

// The state for the home in force. A test that moves the device to another
// home gets a new one; old ones are kept, as a caller may still hold them.
HomeState& Remap(const std::string& home) {
    std::lock_guard<std::mutex> lock(g_guard);
    HomeState* current = g_current.load(std::memory_order_acquire);
    if (current != nullptr && current->home == home) return *current;
    HomeState* fresh = &g_all->emplace_back(home);
    fresh->shared = file::OpenShared(*fresh->folder, &fresh->own);
    g_current.store(fresh, std::memory_order_release);
    return *fresh;
}

HomeState& Current() {
    HomeState* current = g_current.load(std::memory_order_acquire);
    uint64_t version = device::ConfigVersion();
    if (current != nullptr && version != 0 &&
        current->configVersion.load(std::memory_order_relaxed) == version) {
        return *current;
    }
    const std::string& home = device::Current().home.native();
    version = device::ConfigVersion();  // the environment may have been read just now
    HomeState& state = current != nullptr && current->home == home ? *current : Remap(home);
    state.configVersion.store(version, std::memory_order_relaxed);
    return state;
}

}  // namespace

Mapping CurrentMapping() {
    HomeState& state = Current();
    return {state.shared, state.folder, state.own};
}

void ForgetHomesForTesting() {
    std::lock_guard<std::mutex> lock(g_guard);
    g_current.store(nullptr, std::memory_order_release);
    g_all->clear();
}

std::filesystem::path StateFile() {
    return device::Home() / file::kStateName;
}

}  // namespace sim::wave
