#include "devices/wave_layout.h"

#include <atomic>
#include <cstring>

namespace sim::wave::layout {
namespace {

constexpr size_t kRecordWords = 3;
constexpr uint32_t kLastFault = static_cast<uint32_t>(Fault::RefuseWrite);

// The words are shared with other processes: each is read and written whole,
// as an atomic, so that the compiler neither tears nor caches them.
uint32_t Load(uint32_t& word, std::memory_order order = std::memory_order_relaxed) {
    return std::atomic_ref<uint32_t>(word).load(order);
}
void Store(uint32_t& word, uint32_t value, std::memory_order order = std::memory_order_relaxed) {
    std::atomic_ref<uint32_t>(word).store(value, order);
}

bool IsWellFormed(const Slot& slot) {
    uint8_t bytes[kRecordWords * 4];
    std::memcpy(bytes, slot.words, sizeof(bytes));
    for (size_t i = Record().size(); i < sizeof(bytes); ++i) {
        if (bytes[i] != 0) return false;
    }
    return slot.words[4] <= kLastFault;
}

}  // namespace

Slot Encode(const State& state) {
    Slot slot{};
    std::memcpy(slot.words, state.record.data(), state.record.size());
    slot.words[3] = state.volume;
    slot.words[4] = static_cast<uint32_t>(state.fault);
    return slot;
}

State Decode(const Slot& slot) {
    State state;
    std::memcpy(state.record.data(), slot.words, state.record.size());
    state.volume = slot.words[3];
    state.fault = slot.words[4] <= kLastFault ? static_cast<Fault>(slot.words[4]) : Fault::None;
    return state;
}

bool IsWellFormed(const void* bytes, size_t size) {
    if (size != sizeof(Layout)) return false;
    Layout layout;
    std::memcpy(&layout, bytes, sizeof(layout));
    return std::memcmp(layout.magic, kMagic, sizeof(kMagic)) == 0 && layout.version == kVersion &&
           layout.size == sizeof(Layout) && layout.reserved == 0 && IsWellFormed(layout.slots[0]) &&
           IsWellFormed(layout.slots[1]);
}

Layout Factory() {
    Layout layout{};
    std::memcpy(layout.magic, kMagic, sizeof(kMagic));
    layout.version = kVersion;
    layout.size = sizeof(Layout);
    const Slot factory = Encode(State{kFactoryRecord, kFactoryVolume, Fault::None});
    layout.slots[0] = factory;
    layout.slots[1] = factory;
    return layout;
}

bool TryCopyCurrent(Layout* shared, Slot* out) {
    uint32_t before = Load(shared->generation, std::memory_order_acquire);
    Slot& current = shared->slots[before & 1];
    for (size_t i = 0; i < std::size(out->words); ++i) out->words[i] = Load(current.words[i]);
    std::atomic_thread_fence(std::memory_order_acquire);
    return Load(shared->generation) == before;
}

Slot CurrentUnderLock(Layout* shared) {
    Slot& current = shared->slots[Load(shared->generation) & 1];
    Slot copy;
    for (size_t i = 0; i < std::size(copy.words); ++i) copy.words[i] = Load(current.words[i]);
    return copy;
}

void Publish(Layout* shared, const Slot& next) {
    uint32_t generation = Load(shared->generation);
    Slot& spare = shared->slots[(generation & 1) ^ 1];
    // A reader that sees any of the words below must also see that the
    // generation has moved past the one it started from.
    std::atomic_thread_fence(std::memory_order_release);
    for (size_t i = 0; i < std::size(next.words); ++i) Store(spare.words[i], next.words[i]);
    Store(shared->generation, generation + 1, std::memory_order_release);
}

}  // namespace sim::wave::layout
