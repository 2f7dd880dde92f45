// Objects behind handle values, in numbered slots. A handle names its slot
// and which use of the slot its object is, so finding an object is an index
// and a comparison, and a freed slot takes the next object while the freed
// handle never names that object (nor any of the slot's next 2^31 uses).
// Objects stay where they are while others come and go.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace sim {

// T is what a slot holds, default-constructed when the slot is free (a null
// pointer, an empty variant). `First` is the value of slot 0's first use: a
// multiple of four, so that handle values step by four as the platform's do.
template <typename T, uintptr_t First>
class SlotTable {
    static_assert(First % 4 == 0 && First > 0 && First < (uintptr_t{1} << 32));
    static_assert(sizeof(uintptr_t) == 8, "a handle holds a slot and a use");

  public:
    // A free slot, taken, and its handle; {0, null} when the slots have run
    // out. The caller puts the object into it.
    std::pair<uintptr_t, T*> Take() {
        uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            if (slots_.size() >= kMaxSlots) return {0, nullptr};
            index = static_cast<uint32_t>(slots_.size());
            slots_.push_back(std::make_unique<Slot>());
        }
        Slot& slot = *slots_[index];
        ++slot.use;  // odd: taken
        ++live_;
        return {(uintptr_t{slot.use} << 32) | (First + 4 * uintptr_t{index}), &slot.object};
    }

    // What the live slot `handle` names holds, or null.
    T* Find(uintptr_t handle) const {
        Slot* slot = SlotOf(handle);
        return slot ? &slot->object : nullptr;
    }

    // Gives the slot `handle` names back, its content reset; false for a
    // handle that names no live slot.
    bool Free(uintptr_t handle) {
        Slot* slot = SlotOf(handle);
        if (slot == nullptr) return false;
        slot->object = T{};
        ++slot->use;  // even: free
        free_.push_back(static_cast<uint32_t>(((handle & 0xFFFFFFFF) - First) >> 2));
        --live_;
        return true;
    }

    size_t Live() const { return live_; }

  private:
    // So many that the slot's part of a handle stays in its low 32 bits.
    static constexpr uintptr_t kMaxSlots = ((uintptr_t{1} << 32) - First) / 4;

    // A slot's use count is odd while it is taken; a handle carries the
    // count its slot had when it was taken.
    struct Slot {
        uint32_t use = 0;
        T object{};
    };

    Slot* SlotOf(uintptr_t handle) const {
        uintptr_t low = handle & 0xFFFFFFFF;
        uintptr_t use = handle >> 32;
        if (low < First || (low & 3) != 0 || (use & 1) == 0) return nullptr;
        uintptr_t index = (low - First) >> 2;
        if (index >= slots_.size()) return nullptr;
        Slot* slot = slots_[index].get();
        return slot->use == use ? slot : nullptr;
    }

    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<uint32_t> free_;
    size_t live_ = 0;
};

}  // namespace sim
