// The wire form of requests and replies: each message is one frame, a
// little-endian 32-bit length followed by that many bytes of payload.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "control/control.h"

namespace sim::control {

// Larger frames are refused; a whole 4096 x 4096 screen still fits.
constexpr size_t kMaxFrame = 64u << 20;

std::string EncodeRequest(const Request& request);
std::string EncodeReply(const Reply& reply);
std::optional<Request> DecodeRequest(std::string_view payload);
std::optional<Reply> DecodeReply(std::string_view payload);

// Collects bytes from a stream and hands out whole payloads.
class FrameBuffer {
  public:
    void Append(const char* data, size_t size) { bytes_.append(data, size); }
    // The next complete payload, if one has arrived.
    std::optional<std::string> Next();
    // True once the stream announced a frame larger than kMaxFrame.
    bool Broken() const;
    // True when a whole payload is waiting to be taken with Next.
    bool HasFrame() const;

  private:
    std::string bytes_;
};

}  // namespace sim::control
