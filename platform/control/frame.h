// The wire form of requests and replies: each message is one frame, a
// little-endian 32-bit length followed by that many bytes of payload.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "control/control.h"
#include "control/frame_buffer.h"

namespace sim::control {

// Larger frames are refused; a whole 4096 x 4096 screen still fits.
constexpr size_t kMaxFrame = 64u << 20;
// What a request to a serving process may be: words and a small blob.
constexpr size_t kMaxRequestFrame = 2u << 20;

std::string EncodeRequest(const Request& request);
std::string EncodeReply(const Reply& reply);
std::optional<Request> DecodeRequest(std::string_view payload);
std::optional<Reply> DecodeReply(std::string_view payload);

}  // namespace sim::control
