// The layout of the wave driver's state file, shared by every process of the
// device through a mapping, and how one state is read out of it and written
// into it without a lock.
//
// Two slots hold the state; the generation counter says which one is current
// (its lowest bit) and changes with every write. A writer, alone under the
// writers' lock, fills the spare slot and then publishes it with one store of
// the next generation, so that a writer killed at any moment leaves the old
// state or the new one. A reader copies the current slot and keeps the copy
// only if the generation did not move meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devices/wave_state.h"

namespace sim::wave::layout {

// Version 1 kept a lock object inside the file; its files are set aside.
constexpr uint32_t kVersion = 2;
constexpr char kMagic[8] = {'M', 'R', 'L', 'W', 'A', 'V', '1', '\x1a'};

// The 9 record bytes and three zero bytes, the volume word, the fault.
struct Slot {
    uint32_t words[5];
};

struct Layout {
    char magic[8];
    uint32_t version;
    uint32_t size;
    uint32_t generation;
    uint32_t reserved;
    Slot slots[2];
};
static_assert(sizeof(Layout) == 64);

Slot Encode(const State& state);
// A fault value that no writer of ours stores reads as none.
State Decode(const Slot& slot);

// Whether `bytes` (the whole file) is a state file of this version whose
// every field is in range.
bool IsWellFormed(const void* bytes, size_t size);
Layout Factory();

// One attempt at a consistent copy of the current slot; false when a writer
// published meanwhile.
bool TryCopyCurrent(Layout* shared, Slot* out);
// For the writer holding the lock: the current slot, and the publication of
// a new state.
Slot CurrentUnderLock(Layout* shared);
void Publish(Layout* shared, const Slot& next);

}  // namespace sim::wave::layout
