/*
 * Turns requests and replies into length-prefixed frames and back. The encoders put the frame
 * header first; the decoders expect a payload with that header already taken off. Both sides must
 * keep the same field order, each string preceded by its own 32-bit size, and a decoder yields
 * nullopt when a field is cut short or bytes are left over.
 */
#include "frame.h"

#include <cstdint>

namespace sim::control {
namespace {

void PutU32(std::string* out, uint32_t value) {
    // Lowest byte first whatever the host's order: 0x0102 goes out as 02 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<char>(value >> shift));
}

void PutBytes(std::string* out, std::string_view bytes) {
    PutU32(out, static_cast<uint32_t>(bytes.size()));
    out->append(bytes);
}

std::string Framed(const std::string& payload) {
    std::string frame;
    frame.reserve(payload.size() + kFrameHeader);
    AppendFrameHeader(&frame, static_cast<uint32_t>(payload.size()));
    frame += payload;
    return frame;
}

uint32_t ReadU32(const char* p) {
    uint32_t value = 0;
    // Without the unsigned char step, a byte such as 0xFF could be sign-extended over the higher
    // ones.
    for (int i = 0; i < 4; ++i) value |= uint32_t{static_cast<unsigned char>(p[i])} << (8 * i);
    return value;
}

// Reads fields off a payload; any overrun marks it as malformed.
class Reader {
  public:
    explicit Reader(std::string_view data) : data_(data) {}
    bool U32(uint32_t* value) {
        if (data_.size() < 4) return false;
        *value = ReadU32(data_.data());
        data_.remove_prefix(4);
        return true;
    }
    bool Bytes(std::string* out) {
        uint32_t size = 0;
        if (!U32(&size) || data_.size() < size) return false;
        out->assign(data_.substr(0, size));
        data_.remove_prefix(size);
        return true;
    }
    bool AtEnd() const { return data_.empty(); }

  private:
    std::string_view data_;
};

}  // namespace

std::string EncodeRequest(const Request& request) {
    std::string payload;
    PutU32(&payload, static_cast<uint32_t>(request.words.size()));
    for (const std::string& word : request.words) PutBytes(&payload, word);
    PutBytes(&payload, request.blob);
    return Framed(payload);
}

// A reply may carry a screen or a long status: it is written once, in place.
std::string EncodeReply(const Reply& reply) {
    // The 12 is the status and two sizes, 4 bytes each: a 2-byte text with an empty blob gives 14.
    // The header is written before the fields, so this sum must match them exactly.
    size_t payload = 12 + reply.text.size() + reply.blob.size();
    std::string frame;
    frame.reserve(kFrameHeader + payload);
    AppendFrameHeader(&frame, static_cast<uint32_t>(payload));
    PutU32(&frame, static_cast<uint32_t>(reply.status));
    PutBytes(&frame, reply.text);
    PutBytes(&frame, reply.blob);
    return frame;
}

std::optional<Request> DecodeRequest(std::string_view payload) {
    Reader reader(payload);
    uint32_t count = 0;
    // Each word takes at least its 4-byte size, so a larger count cannot be true; refusing it here
    // bounds what resize allocates.
    if (!reader.U32(&count) || count > payload.size() / 4) return std::nullopt;
    Request request;
    request.words.resize(count);
    for (std::string& word : request.words) {
        if (!reader.Bytes(&word)) return std::nullopt;
    }
    if (!reader.Bytes(&request.blob) || !reader.AtEnd()) return std::nullopt;
    return request;
}

std::optional<Reply> DecodeReply(std::string_view payload) {
    Reader reader(payload);
    uint32_t status = 0;
    Reply reply;
    if (!reader.U32(&status) || !reader.Bytes(&reply.text) || !reader.Bytes(&reply.blob) ||
        !reader.AtEnd()) {
        return std::nullopt;
    }
    reply.status = static_cast<int32_t>(status);
    return reply;
}

}  // namespace sim::control
