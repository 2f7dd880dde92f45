// The layout of the wave driver's state file, shared by every process of the
// device through a mapping, and how one state is read out of it without a
// lock and written into it under the writers' lock (wave_file.h).
//
// The file holds two slots and one word naming the current one with a
// generation that grows with every write. A writer fills the slot that is
// not current and then publishes it by storing that word, so that a writer
// killed at any moment leaves the old state or the new one. A reader copies
// the current slot and keeps the copy only if the word did not change
// meanwhile: a writer that filled the slot it was copying has published
// since.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devices/wave_state.h"

namespace sim::wave::layout {

// Version 1 kept a lock object inside the file, version 2 a pair of slots
// for each writing process; their files are set aside.
constexpr uint32_t kVersion = 3;
constexpr char kMagic[8] = {'M', 'R', 'L', 'W', 'A', 'V', '1', '\x1a'};
constexpr size_t kSlots = 2;

// The 9 record bytes and three zero bytes, the volume word, the fault.
struct Slot {
    uint32_t words[5];
};

struct Layout {
    char magic[8];
    uint32_t version;
    uint32_t size;
    uint64_t current;  // generation << 8 | index of the current slot
    Slot slots[kSlots];
};
static_assert(sizeof(Layout) == 24 + kSlots * sizeof(Slot));

Slot Encode(const State& state);
// A fault value that no writer of ours stores reads as none.
State Decode(const Slot& slot);

// Whether `bytes` (the whole file) is a state file of this version whose
// every field is in range.
bool IsWellFormed(const void* bytes, size_t size);
Layout Factory();

// One attempt at a consistent copy of the current slot; false when a writer
// published meanwhile. `seen` is the current word the copy belongs to.
bool TryCopyCurrent(Layout* shared, Slot* out, uint64_t* seen = nullptr);
// The same, decoded; `out` holds what was read even when it is false.
bool TryReadCurrent(Layout* shared, State* out, uint64_t* seen = nullptr);
size_t SlotOf(uint64_t current);
// Stores `next` in the slot that is not current and makes it current; only
// the one writer holding the writers' lock may.
void Publish(Layout* shared, const Slot& next);

}  // namespace sim::wave::layout
