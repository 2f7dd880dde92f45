#include "wave_layout.h"

#include <atomic>
#include <cstring>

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

bool TryPublish(Layout* shared, uint64_t seen, size_t slot, const Slot& next) {
    Slot& target = shared->slots[slot % kSlots];
    // A reader that sees any of the words below must also see that the
    // current word has moved past the one it started from.
    std::atomic_thread_fence(std::memory_order_release);
    for (size_t i = 0; i < std::size(next.words); ++i) Store(target.words[i], next.words[i]);
    uint64_t published = ((seen >> 8) + 1) << 8 | (slot % kSlots);
    return std::atomic_ref<uint64_t>(shared->current)
        .compare_exchange_strong(seen, published, std::memory_order_release,
                                 std::memory_order_relaxed);
}

}  // namespace sim::wave::layout
