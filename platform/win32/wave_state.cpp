// The wave driver's state on Windows, in the device's home: the same file as
// the simulated device's, mapped once by every process, read and written
// without a system call or a wait for another process.
#define CE_SHIM_IMPLEMENTATION
#include "devices/wave_state.h"

#include <mutex>

#include "ceplatform.h"
#include "wave_home.h"
#include "wave_layout.h"
#include "wave_state_file.h"

namespace sim::wave {
namespace {

// Only a writer that does not stop (not one of ours) keeps a read or a write
// retrying this long; the read then takes the last copy, the write gives up.
constexpr int kAttempts = 1000;

struct HomeState {
    explicit HomeState(const std::filesystem::path& home) : writers(home / L"wav1.lock") {}
    ce_shim::wave_file::Writers writers;
    layout::Layout* shared = nullptr;
};

// The home is looked up once: a Windows program's environment is its own.
HomeState& Current() {
    static HomeState* state = [] {
        auto* fresh = new HomeState(ce_shim::DeviceHome());
        fresh->shared = ce_shim::wave_file::OpenShared(StateFile(), fresh->writers);
        return fresh;
    }();
    return *state;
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
// published first, the change is made again on what it published.
template <class Change>
bool Update(Change change) {
    HomeState& state = Current();
    ce_shim::wave_file::Writers::Held held(state.writers);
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

constinit Counters g_counters;

}  // namespace

std::filesystem::path StateFile() {
    return ce_shim::DeviceHome() / L"wav1.state";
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

Counters& ProcessCounters() {
    return g_counters;
}

}  // namespace sim::wave
