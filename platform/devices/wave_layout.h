// The layout of the wave driver's state file, shared by every process of the
// device through a mapping, and how one state is read out of it and written
// into it without a lock.
//
// The file holds many slots, two for each process that writes (a process
// owns its pair while it holds the kernel's lock on the pair's byte of the
// lock file, see wave_writers.h), and one word naming the current slot with a
// generation that grows with every write. A writer fills a slot of its own
// that is not current and publishes it by compare-and-swap of that word, so
// that a writer killed at any moment leaves the old state or the new one and
// holds up nobody. A reader copies the current slot and keeps the copy only
// if the word did not change meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devices/wave_state.h"

namespace sim::wave::layout {

// Version 1 kept a lock object inside the file; its files are set aside.
constexpr uint32_t kVersion = 2;
constexpr char kMagic[8] = {'M', 'R', 'L', 'W', 'A', 'V', '1', '\x1a'};
constexpr size_t kSlots = 128;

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
// Stores `next` in slot `slot` and makes it current, if the current word is
// still `seen`; false, and nothing published, when another writer was first.
bool TryPublish(Layout* shared, uint64_t seen, size_t slot, const Slot& next);

}  // namespace sim::wave::layout
