// The driver's state lives in a small file that every process of the device
// maps once: the driver is opened, written and closed on every stylus move,
// and the sound path reads the state for every block, so neither a read nor a
// write makes a system call or waits for another process.
#include "devices/wave_state.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

#include "core/device.h"
#include "wave_file.h"
#include "wave_layout.h"

namespace sim::wave {
namespace {

// Only a writer that does not stop (not one of ours) keeps a read or a write
// retrying this long; the read then takes the last copy, the write gives up.
constexpr int kAttempts = 1000;

struct HomeState {
    HomeState(std::string path, std::filesystem::path lockFile)
        : home(std::move(path)), writers(device::HomeFd(), std::move(lockFile)) {}
    const std::string home;
    file::Writers writers;
    layout::Layout* shared = nullptr;
    std::atomic<uint64_t> configVersion{0};  // the device configuration it was last found for
};

std::atomic<HomeState*> g_current{nullptr};

// The state for the home in force. A test that moves the device to another
// home gets a new one; old ones are kept, as a caller may still hold them.
HomeState& Remap(const std::string& home) {
    static std::mutex guard;
    std::lock_guard<std::mutex> lock(guard);
    HomeState* current = g_current.load(std::memory_order_acquire);
    if (current != nullptr && current->home == home) return *current;
    static auto* all = new std::deque<HomeState>;
    HomeState* fresh = &all->emplace_back(home, device::Home() / "wav1.lock");
    fresh->shared = file::OpenShared(StateFile(), fresh->writers);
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

State Read(HomeState& state) {
    State read;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (layout::TryReadCurrent(state.shared, &read)) break;
    }
    return read;
}

// Applies `change` to the current state, into a slot of this process's pair;
// false, and nothing written, when `change` refuses. When another process
// published first, the change is made again on what it published. A change
// that leaves the state as it is publishes nothing: no reader could tell.
template <class Change>
bool Update(Change change) {
    HomeState& state = Current();
    file::Writers::Held held(state.writers);
    if (held.Pair() < 0) return false;
    const size_t first = 2 * static_cast<size_t>(held.Pair());
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        State current;
        uint64_t seen = 0;
        if (!layout::TryReadCurrent(state.shared, &current, &seen)) continue;
        State next = current;
        if (!change(next)) return false;
        if (next == current) return true;
        size_t mine = layout::SlotOf(seen) == first ? first + 1 : first;
        if (layout::TryPublish(state.shared, seen, mine, layout::Encode(next))) return true;
    }
    return false;
}

}  // namespace

std::filesystem::path StateFile() {
    return device::Home() / "wav1.state";
}

State ReadState() {
    return Read(Current());
}

bool WriteRecord(const Record& record) {
    return Update([&](State& s) { return s.record = record, true; });
}

bool WriteVolume(uint32_t volume) {
    return Update([&](State& s) { return s.volume = volume, true; });
}

bool SetFault(Fault fault) {
    return Update([&](State& s) { return s.fault = fault, true; });
}

bool StateIsShared() {
    return !Current().writers.KeepsOwnState();
}

bool RequestRead(Record* record) {
    State state = ReadState();
    if (state.fault == Fault::RefuseRead) return false;
    *record = state.record;
    return true;
}

bool RequestWrite(const Record& record) {
    return Update([&](State& s) {
        if (s.fault == Fault::RefuseWrite) return false;
        s.record = record;
        return true;
    });
}

namespace {
constinit Counters g_counters;
}  // namespace

Counters& ProcessCounters() {
    return g_counters;
}

}  // namespace sim::wave
