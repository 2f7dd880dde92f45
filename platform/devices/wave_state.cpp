// The driver's state lives in a small file that every process of the device
// maps once: the driver is opened, written and closed on every stylus move,
// and the sound path reads the state for every block, so neither a read nor a
// write makes a system call or waits for another process. Plain C++ on every
// platform; the platform opens the file (wave_mapping.h).
#include "devices/wave_state.h"

#include <atomic>
#include <mutex>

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

// This process's writers of a state it keeps for itself take turns here.
std::mutex g_ownWrites;

// Applies `change` to the current state and publishes the result; false, and
// nothing written, when `change` refuses or the writers' lock cannot be
// had. A change that leaves the state as it is publishes nothing and takes
// no lock: no reader could tell.
template <class Change>
bool Update(Change change) {
    Mapping mapping = CurrentMapping();
    auto apply = [&] {
        State current = Read(mapping);
        State next = current;
        if (!change(next)) return false;
        if (!(next == current)) layout::Publish(mapping.shared, layout::Encode(next));
        return true;
    };
    {
        State current = Read(mapping);
        State next = current;
        if (!change(next)) return false;
        if (next == current) return true;
    }
    if (mapping.own) {
        std::lock_guard<std::mutex> turn(g_ownWrites);
        return apply();
    }
    file::Lock lock(*mapping.folder, file::kLockName);
    if (!lock.Held()) {
        static std::atomic<bool> warned{false};
        if (!warned.exchange(true)) {
            file::Warn("the lock " + file::PathOf(*mapping.folder, file::kLockName).string() +
                       " of the wave driver's state cannot be taken (" +
                       (lock.Error() != 0 ? file::Describe(lock.Error())
                                          : std::string("another process keeps it")) +
                       "); the state is not written");
        }
        return false;
    }
    return apply();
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
    return !CurrentMapping().own;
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
