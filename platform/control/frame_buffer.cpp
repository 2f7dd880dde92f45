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
    if (Held() >= kFrameHeader && ReadU32(bytes_.data() + start_) > maxPayload_) {
        broken_ = true;
    }
}

void FrameBuffer::MakeRoom(size_t size) {
    // The consumed front goes only when it is at least half of what is held,
    // so each byte is moved a bounded number of times.
    if (start_ > 0 && (start_ >= bytes_.size() / 2 || bytes_.size() + size > bytes_.capacity())) {
        bytes_.erase(0, start_);
        start_ = 0;
    }
}

bool FrameBuffer::Append(const char* data, size_t size) {
    if (broken_) return false;
    MakeRoom(size);
    bytes_.append(data, size);
    CheckHeader();
    return !broken_;
}

char* FrameBuffer::Reserve(size_t size) {
    MakeRoom(size);
    size_t at = bytes_.size();
    bytes_.resize(at + size);
    reserved_ = size;
    return bytes_.data() + at;
}

void FrameBuffer::Commit(size_t size) {
    bytes_.resize(bytes_.size() - reserved_ + std::min(size, reserved_));
    reserved_ = 0;
    if (!broken_) CheckHeader();
}

bool FrameBuffer::HasFrame() const {
    if (broken_ || Held() < kFrameHeader) return false;
    return Held() - kFrameHeader >= ReadU32(bytes_.data() + start_);
}

std::optional<std::string_view> FrameBuffer::Next() {
    if (!HasFrame()) return std::nullopt;
    uint32_t size = ReadU32(bytes_.data() + start_);
    std::string_view payload(bytes_.data() + start_ + kFrameHeader, size);
    start_ += kFrameHeader + size;
    CheckHeader();
    return payload;
}

}  // namespace sim::control
