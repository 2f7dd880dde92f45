/*
 * Gathers stream bytes in one growing block and yields payloads as views into it. The bytes from
 * start_ to size_ are still to be taken: Append, or Reserve followed by Commit, extends the end,
 * and Next advances the start. Append, Commit and Next then check the header now in front, and a
 * length above the limit breaks the buffer for good.
 */
#include "control/frame_buffer.h"

#include <algorithm>
#include <cstring>

namespace sim::control {
namespace {

uint32_t ReadU32(const char* p) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t{static_cast<unsigned char>(p[i])} << (8 * i);
    return value;
}

}  // namespace

void AppendFrameHeader(std::string* out, uint32_t size) {
    for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<char>(size >> shift));
}

FrameBuffer::FrameBuffer(size_t maxPayload) : maxPayload_(maxPayload) {}

size_t FrameBuffer::Room() const {
    size_t whole = kFrameHeader + maxPayload_;
    size_t held = Held();
    return held >= whole ? 0 : whole - held;
}

void FrameBuffer::CheckHeader() {
    if (Held() >= kFrameHeader && ReadU32(bytes_.get() + start_) > maxPayload_) {
        broken_ = true;
    }
}

void FrameBuffer::MakeRoom(size_t size) {
    // The consumed front goes only when it is at least half of what is held,
    // so each byte is moved a bounded number of times.
    if (start_ > 0 && (start_ >= size_ / 2 || size_ + size > capacity_)) {
        // The ranges may overlap, hence memmove; views handed out by Next stop being valid here.
        std::memmove(bytes_.get(), bytes_.get() + start_, size_ - start_);
        size_ -= start_;
        start_ = 0;
    }
    if (size_ + size <= capacity_) return;
    size_t capacity = std::max(size_ + size, capacity_ * 2);
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ > 0) std::memcpy(grown.get(), bytes_.get(), size_);
    bytes_ = std::move(grown);
    capacity_ = capacity;
}

bool FrameBuffer::Append(const char* data, size_t size) {
    if (broken_) return false;
    MakeRoom(size);
    if (size > 0) std::memcpy(bytes_.get() + size_, data, size);
    size_ += size;
    CheckHeader();
    return !broken_;
}

char* FrameBuffer::Reserve(size_t size) {
    MakeRoom(size);
    char* room = bytes_.get() + size_;
    // The reserved bytes count as received until Commit corrects this, so HasFrame and Next must
    // not run in between.
    size_ += size;
    reserved_ = size;
    return room;
}

void FrameBuffer::Commit(size_t size) {
    // Gives back the unused part: with 100 bytes before, 64 reserved and 10 arrived, 164 - 64 + 10
    // leaves 110.
    size_ = size_ - reserved_ + std::min(size, reserved_);
    reserved_ = 0;
    if (!broken_) CheckHeader();
}

bool FrameBuffer::HasFrame() const {
    if (broken_ || Held() < kFrameHeader) return false;
    return Held() - kFrameHeader >= ReadU32(bytes_.get() + start_);
}

std::optional<std::string_view> FrameBuffer::Next() {
    if (!HasFrame()) return std::nullopt;
    uint32_t size = ReadU32(bytes_.get() + start_);
    std::string_view payload(bytes_.get() + start_ + kFrameHeader, size);
    start_ += kFrameHeader + size;
    // The following header may already be here; if it breaks the buffer, this payload is still
    // returned.
    CheckHeader();
    return payload;
}

}  // namespace sim::control
