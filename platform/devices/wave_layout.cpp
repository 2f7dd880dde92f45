#include "wave_layout.h"

#include <atomic>
#include <cstring>
#include <tuple>

namespace sim::wave::layout {
namespace {

constexpr size_t kRecordWords = 3;
constexpr uint32_t kLastFault = static_cast<uint32_t>(Fault::RefuseWrite);

// The words are shared with other processes: each is read and written whole,
// as an atomic, so that the compiler neither tears nor caches them.
template <class Word>
Word Load(Word& word, std::memory_order order = std::memory_order_relaxed) {
    return std::atomic_ref<Word>(word).load(order);
}
void Store(uint32_t& word, uint32_t value) {
    std::atomic_ref<uint32_t>(word).store(value, std::memory_order_relaxed);
}

// The record's nine bytes leave the last three of its third word unused.
bool IsWellFormed(const Slot& slot) {
    static_assert(kRecordWords * 4 - Record().size() == 3);
    return (slot.words[2] >> 8) == 0 && slot.words[4] <= kLastFault;
}

// The record's bytes fill the first words, lowest byte first (the order of
// the machines the device runs on), packed and unpacked by value: the
// compiler makes single word loads and stores of it, where a copy of nine
// bytes over the words would make the processor wait for the words just
// written.
uint32_t Pack(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

void Unpack(uint32_t word, uint8_t* bytes) {
    bytes[0] = static_cast<uint8_t>(word);
    bytes[1] = static_cast<uint8_t>(word >> 8);
    bytes[2] = static_cast<uint8_t>(word >> 16);
    bytes[3] = static_cast<uint8_t>(word >> 24);
}

}  // namespace

Slot Encode(const State& state) {
    static_assert(std::tuple_size_v<Record> == 9);
    Slot slot;
    slot.words[0] = Pack(&state.record[0]);
    slot.words[1] = Pack(&state.record[4]);
    slot.words[2] = state.record[8];
    slot.words[3] = state.volume;
    slot.words[4] = static_cast<uint32_t>(state.fault);
    return slot;
}

State Decode(const Slot& slot) {
    State state;
    Unpack(slot.words[0], &state.record[0]);
    Unpack(slot.words[1], &state.record[4]);
    state.record[8] = static_cast<uint8_t>(slot.words[2]);
    state.volume = slot.words[3];
    state.fault = slot.words[4] <= kLastFault ? static_cast<Fault>(slot.words[4]) : Fault::None;
    return state;
}

bool IsWellFormed(const void* bytes, size_t size) {
    if (size != sizeof(Layout)) return false;
    Layout layout;
    std::memcpy(&layout, bytes, sizeof(layout));
    if (std::memcmp(layout.magic, kMagic, sizeof(kMagic)) != 0 || layout.version != kVersion ||
        layout.size != sizeof(Layout) || (layout.current & 0xFF) >= kSlots) {
        return false;
    }
    for (const Slot& slot : layout.slots) {
        if (!IsWellFormed(slot)) return false;
    }
    return true;
}

Layout Factory() {
    Layout layout{};
    std::memcpy(layout.magic, kMagic, sizeof(kMagic));
    layout.version = kVersion;
    layout.size = sizeof(Layout);
    const Slot factory = Encode(State{kFactoryRecord, kFactoryVolume, Fault::None});
    for (Slot& slot : layout.slots) slot = factory;
    return layout;
}

// Held to the slots there are, whatever another process may have stored.
size_t SlotOf(uint64_t current) {
    return static_cast<size_t>(current & 0xFF) % kSlots;
}

bool TryCopyCurrent(Layout* shared, Slot* out, uint64_t* seen) {
    uint64_t before = Load(shared->current, std::memory_order_acquire);
    Slot& current = shared->slots[SlotOf(before)];
    for (size_t i = 0; i < std::size(out->words); ++i) out->words[i] = Load(current.words[i]);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (seen != nullptr) *seen = before;
    return Load(shared->current) == before;
}

bool TryReadCurrent(Layout* shared, State* out, uint64_t* seen) {
    Slot slot;  // kept in registers: the copy and the decoding are one function
    bool consistent = TryCopyCurrent(shared, &slot, seen);
    *out = Decode(slot);
    return consistent;
}

void Publish(Layout* shared, const Slot& next) {
    const uint64_t seen = Load(shared->current, std::memory_order_acquire);
    const size_t slot = (SlotOf(seen) + 1) % kSlots;
    Slot& target = shared->slots[slot];
    // A reader that sees any of the words below must also see that the
    // current word has moved past the one it started from.
    std::atomic_thread_fence(std::memory_order_release);
    for (size_t i = 0; i < std::size(next.words); ++i) Store(target.words[i], next.words[i]);
    const uint64_t published = ((seen >> 8) + 1) << 8 | slot;
    std::atomic_ref<uint64_t>(shared->current).store(published, std::memory_order_release);
}

}  // namespace sim::wave::layout
