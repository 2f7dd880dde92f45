// The driver's state lives in a small file that every process of the device
// maps once: the driver is opened, written and closed on every stylus move,
// and the sound path reads the state for every block, so neither a read nor a
// write makes a system call or waits for another process. Plain C++ on every
// platform; the platform opens the file (wave_mapping.h).
#include "devices/wave_state.h"

#include "wave_layout.h"
#include "wave_mapping.h"

namespace sim::wave {
namespace {

// Only a writer that does not stop (not one of ours) keeps a read or a write
// retrying this long; the read then takes the last copy, the write gives up.
constexpr int kAttempts = 1000;

State Read(const Mapping& mapping) {
    State read;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (layout::TryReadCurrent(mapping.shared, &read)) break;
    }
    return read;
}

// Applies `change` to the current state, into a slot of this process's pair;
// false, and nothing written, when `change` refuses. When another process
// published first, the change is made again on what it published. A change
// that leaves the state as it is publishes nothing: no reader could tell.
template <class Change>
bool Update(Change change) {
    Mapping mapping = CurrentMapping();
    Writers::Held held(mapping.writers);
    if (held.Pair() < 0) return false;
    const size_t first = 2 * static_cast<size_t>(held.Pair());
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        State current;
        uint64_t seen = 0;
        if (!layout::TryReadCurrent(mapping.shared, &current, &seen)) continue;
        State next = current;
        if (!change(next)) return false;
        if (next == current) return true;
        size_t mine = layout::SlotOf(seen) == first ? first + 1 : first;
        if (layout::TryPublish(mapping.shared, seen, mine, layout::Encode(next))) return true;
    }
    return false;
}

constinit Counters g_counters;

}  // namespace

State ReadState() {
    return Read(CurrentMapping());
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
    return !CurrentMapping().writers.KeepsOwnState();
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
