// Bytes from a peer on a control connection, as the serving side collects
// them: cut into frames, each decoded as a request (and, as the calling side
// reads its answers, as a reply). A frame that decodes encodes back to the
// same bytes.
#include <cstdlib>
#include <string>

#include "control/frame.h"

namespace {

void CheckPayload(const std::string& payload) {
    std::string framed = std::string(4, '\0') + payload;
    for (int i = 0; i < 4; ++i) framed[i] = static_cast<char>(payload.size() >> (8 * i));
    if (auto request = sim::control::DecodeRequest(payload)) {
        if (sim::control::EncodeRequest(*request) != framed) std::abort();
    }
    if (auto reply = sim::control::DecodeReply(payload)) {
        if (sim::control::EncodeReply(*reply) != framed) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses how the stream arrives: in pieces of 1 to 256 bytes.
    size_t piece = size_t{data[0]} + 1;
    const char* stream = reinterpret_cast<const char*>(data + 1);
    size_t left = size - 1;
    sim::control::FrameBuffer frames(sim::control::kMaxFrame);
    while (left > 0 && !frames.Broken()) {
        size_t take = left < piece ? left : piece;
        frames.Append(stream, take);
        stream += take;
        left -= take;
        while (frames.HasFrame()) {
            auto payload = frames.Next();
            if (!payload) std::abort();  // a whole frame was waiting
            CheckPayload(std::string(*payload));
        }
        if (frames.Next()) std::abort();
    }
    return 0;
}
