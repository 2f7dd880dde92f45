// Collects bytes from a stream and hands out whole frames, each a
// little-endian 32-bit length and that many bytes of payload. Payloads are
// handed out in place, as views into the bytes received, and the consumed
// front is dropped only when more room is needed, so taking N frames costs
// linear time. A frame that announces more than the limit breaks the stream
// before anything is allocated for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sim::control {

constexpr size_t kFrameHeader = 4;

// The frame header for a payload of `size` bytes, appended to `out`.
void AppendFrameHeader(std::string* out, uint32_t size);

class FrameBuffer {
  public:
    explicit FrameBuffer(size_t maxPayload);

    // Room for `size` more bytes, at most; reading more than this would let
    // the buffer grow past one whole frame.
    size_t Room() const;
    // Takes bytes received. Returns false once the stream announced a frame
    // larger than the limit.
    bool Append(const char* data, size_t size);
    // Space for the next read, of at most `size` bytes; Commit says how many
    // arrived. Saves a copy over Append.
    char* Reserve(size_t size);
    void Commit(size_t size);

    // The next complete payload; valid until the next Append or Reserve.
    std::optional<std::string_view> Next();
    bool HasFrame() const;
    bool Broken() const { return broken_; }
    // Bytes held: the whole frames not taken yet and the part of the next.
    size_t Held() const { return size_ - start_; }

  private:
    void CheckHeader();
    void MakeRoom(size_t size);

    size_t maxPayload_;
    // Memory that is never cleared: a read's room is written by the read,
    // so a large buffer's pages are only taken as bytes arrive.
    std::unique_ptr<char[]> bytes_;
    size_t size_ = 0;  // bytes received, from the front of bytes_
    size_t capacity_ = 0;
    size_t start_ = 0;  // where the bytes not taken yet begin
    size_t reserved_ = 0;
    bool broken_ = false;
};

}  // namespace sim::control
