/*
 * Turns the session's messages into bytes and back. An encoder writes its fields through Writer
 * into a body, and Frame puts the length and the type header in front. The receiver gives the
 * payload to ParseMessage, chooses a decoder by the type and hands it the body. A decoder reads
 * the fields in its encoder's order, so the two must change together, and it returns null unless
 * the values fit their bounds and the body ends where they do. No state is kept between calls;
 * State bodies are built in record.cpp but framed here too.
 */
#include "protocol/messages.h"

#include <sys/stat.h>

#include "control/fd.h"
#include "control/frame_buffer.h"
#include "wire.h"

namespace sim::protocol {
namespace {

constexpr size_t kHeader = 8;  // type, a reserved zero, serial

// The cast is defined for each uint16_t because the enum's underlying type is fixed, so an unknown
// number simply matches no case. A new Type must be added to this switch too, or ParseMessage
// refuses its messages.
bool KnownType(uint16_t type) {
    switch (static_cast<Type>(type)) {
        case Type::State:
        case Type::Surface:
        case Type::Icon:
        case Type::Damage:
        case Type::Handled:
        case Type::Call:
        case Type::Hello:
        case Type::Input:
        case Type::Notice:
        case Type::Answer:
        case Type::Welcome:
            return true;
    }
    return false;
}

// The comparison is unsigned, so a negative side that an encoder cast to uint32_t fails here: -1
// arrives as 4294967295, above `most`.
bool SideAllowed(uint32_t side, int most) {
    return side >= 1 && side <= static_cast<uint32_t>(most);
}

// Runs `write` on an empty string first, because Frame needs the body's size for the length that
// precedes it.
std::string Body(const auto& write) {
    std::string body;
    Writer w(&body);
    write(w);
    return body;
}

}  // namespace

std::string Frame(Type type, uint32_t serial, std::string_view body) {
    std::string frame;
    frame.reserve(control::kFrameHeader + kHeader + body.size());
    // The length covers the type header and the body but not itself: a Damage body is 8 bytes, so
    // 16 is passed here.
    control::AppendFrameHeader(&frame, static_cast<uint32_t>(kHeader + body.size()));
    Writer w(&frame);
    w.U16(static_cast<uint16_t>(type));
    w.U16(0);
    w.U32(serial);
    w.Raw(body);
    return frame;
}

// Expects a payload whose length header has been taken off. The body may be empty, and its
// contents are left to the type's decoder. Message::body is a view, so the bytes behind it must
// last as long as it is used.
std::optional<Message> ParseMessage(std::string_view payload) {
    Reader r(payload);
    uint16_t type = 0, reserved = 0;
    Message m;
    if (!r.U16(&type) || !r.U16(&reserved) || !r.U32(&m.serial) || reserved != 0 ||
        !KnownType(type)) {
        return std::nullopt;
    }
    m.type = static_cast<Type>(type);
    m.body = r.Rest();
    return m;
}

// The whole set of fields goes out whatever the kind, so that one layout serves them all; the kind
// tells the receiver which ones matter.
std::string EncodeInput(uint32_t serial, const Input& in) {
    return Frame(Type::Input, serial, Body([&](Writer& w) {
                     w.U8(static_cast<uint8_t>(in.kind));
                     w.I32(in.x);
                     w.I32(in.y);
                     w.U64(in.window);
                     w.U32(in.message);
                     w.U64(in.wParam);
                     w.I64(in.lParam);
                     w.Text(in.text, kMaxText);
                 }));
}

std::optional<Input> DecodeInput(std::string_view body) {
    Reader r(body);
    Input in;
    uint8_t kind = 0;
    // The kind is cast only after this check. Resize is 11, so a byte of 12 gives null instead of
    // an enum value without a name.
    if (!r.U8(&kind) || !r.I32(&in.x) || !r.I32(&in.y) || !r.U64(&in.window) ||
        !r.U32(&in.message) || !r.U64(&in.wParam) || !r.I64(&in.lParam) ||
        !r.Text(&in.text, kMaxText) || !r.AtEnd() || kind > kLastInputKind) {
        return std::nullopt;
    }
    in.kind = static_cast<InputKind>(kind);
    return in;
}

namespace {

// A size of the screen's range: each side 1 to device::kMaxScreenSide pixels.
void WriteSize(Writer& w, int width, int height) {
    // Nothing is checked on this side: a size out of range is sent as it stands, and ReadSize
    // refuses it at the receiver.
    w.U32(static_cast<uint32_t>(width));
    w.U32(static_cast<uint32_t>(height));
}

// Reads into locals and sets the outputs only when both sides pass, so a failed read leaves them
// as they were. The bound also ensures that the casts to int keep the values.
bool ReadSize(Reader& r, int* width, int* height) {
    uint32_t w = 0, h = 0;
    if (!r.U32(&w) || !r.U32(&h) || !SideAllowed(w, device::kMaxScreenSide) ||
        !SideAllowed(h, device::kMaxScreenSide)) {
        return false;
    }
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

void WriteDevice(Writer& w, const DeviceName& device) {
    w.U64(device.fileSystem);
    w.U64(device.inode);
}

bool ReadDevice(Reader& r, DeviceName* device) {
    return r.U64(&device->fileSystem) && r.U64(&device->inode);
}

}  // namespace

// The name comes from the open directory's descriptor, not from a path, so renaming the directory
// does not change it. The descriptor stays open. On failure both numbers are 0, and DecodeHello
// accepts such a name like another, so comparing names is left to the caller.
DeviceName ThisDevice() {
    struct stat info {};
    int dir = control::RunDirectoryFd();
    if (dir < 0 || ::fstat(dir, &info) != 0) return {};
    return DeviceName{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

// The serial is 0 because nothing refers back to this message by number, unlike an Input or a
// Call.
std::string EncodeHello(const DeviceName& device) {
    return Frame(Type::Hello, 0, Body([&](Writer& w) { WriteDevice(w, device); }));
}

std::optional<DeviceName> DecodeHello(std::string_view body) {
    Reader r(body);
    DeviceName device;
    if (!ReadDevice(r, &device) || !r.AtEnd()) return std::nullopt;
    return device;
}

std::string EncodeWelcome(const Welcome& welcome) {
    return Frame(Type::Welcome, 0, Body([&](Writer& w) {
                     WriteDevice(w, welcome.device);
                     WriteSize(w, welcome.width, welcome.height);
                 }));
}

std::optional<Welcome> DecodeWelcome(std::string_view body) {
    Reader r(body);
    Welcome welcome;
    if (!ReadDevice(r, &welcome.device) || !ReadSize(r, &welcome.width, &welcome.height) ||
        !r.AtEnd()) {
        return std::nullopt;
    }
    return welcome;
}

std::string EncodeSurface(const SurfaceOffer& offer) {
    return Frame(Type::Surface, 0, Body([&](Writer& w) {
                     w.U64(offer.window);
                     WriteSize(w, offer.width, offer.height);
                 }));
}

// A side of 0 is refused here, although a window in a State record may have one: an empty window
// has no pixels to offer.
std::optional<SurfaceOffer> DecodeSurface(std::string_view body) {
    Reader r(body);
    SurfaceOffer offer;
    if (!r.U64(&offer.window) || !ReadSize(r, &offer.width, &offer.height) || !r.AtEnd()) {
        return std::nullopt;
    }
    return offer;
}

// The caller must supply exactly width x height x 4 bytes of pixels. They are not measured here,
// and DecodeIcon returns null on a mismatch.
std::string EncodeIcon(const IconPixels& icon) {
    return Frame(Type::Icon, 0, Body([&](Writer& w) {
                     w.U64(icon.key);
                     w.U32(static_cast<uint32_t>(icon.width));
                     w.U32(static_cast<uint32_t>(icon.height));
                     w.Raw(icon.argb);
                 }));
}

std::optional<IconPixels> DecodeIcon(std::string_view body) {
    Reader r(body);
    IconPixels icon;
    uint32_t width = 0, height = 0;
    if (!r.U64(&icon.key) || !r.U32(&width) || !r.U32(&height) ||
        !SideAllowed(width, kMaxIconSide) || !SideAllowed(height, kMaxIconSide)) {
        return std::nullopt;
    }
    icon.argb = r.Rest();
    // The pixels carry no length of their own, so the rest of the body must match the sides: 16 x
    // 16 needs 1024 bytes, and 1023 or 1025 gives null. The sides were bounded first, which keeps
    // the product at 262144 or less.
    if (icon.argb.size() != size_t{width} * height * 4) return std::nullopt;
    icon.width = static_cast<int>(width);
    icon.height = static_cast<int>(height);
    return icon;
}

// Names just the window; the damaged area waits in the shared memory, where AddPendingDamage
// merges it.
std::string EncodeDamage(uint64_t window) {
    return Frame(Type::Damage, 0, Body([&](Writer& w) { w.U64(window); }));
}

std::optional<uint64_t> DecodeDamage(std::string_view body) {
    Reader r(body);
    uint64_t window = 0;
    if (!r.U64(&window) || !r.AtEnd()) return std::nullopt;
    return window;
}

std::string EncodeHandled(uint32_t serial, int32_t result) {
    return Frame(Type::Handled, serial, Body([&](Writer& w) { w.I32(result); }));
}

std::optional<int32_t> DecodeHandled(std::string_view body) {
    Reader r(body);
    int32_t result = 0;
    if (!r.I32(&result) || !r.AtEnd()) return std::nullopt;
    return result;
}

std::string EncodeNotice(const Notice& notice) {
    return Frame(Type::Notice, 0, Body([&](Writer& w) {
                     w.I32(notice.exitCode);
                     w.Text(notice.text, kMaxText);
                 }));
}

std::optional<Notice> DecodeNotice(std::string_view body) {
    Reader r(body);
    Notice notice;
    if (!r.I32(&notice.exitCode) || !r.Text(&notice.text, kMaxText) || !r.AtEnd()) {
        return std::nullopt;
    }
    return notice;
}

std::string EncodeCall(uint32_t serial, const Call& call) {
    return Frame(Type::Call, serial, Body([&](Writer& w) {
                     w.U8(static_cast<uint8_t>(call.kind));
                     w.U64(call.window);
                     w.I32(call.command);
                 }));
}

std::optional<Call> DecodeCall(std::string_view body) {
    Reader r(body);
    Call call;
    uint8_t kind = 0;
    // Foreground is 2, so a kind of 3 is refused. The window and the command pass unchecked, for
    // the receiver to judge.
    if (!r.U8(&kind) || !r.U64(&call.window) || !r.I32(&call.command) || !r.AtEnd() ||
        kind > kLastCallKind) {
        return std::nullopt;
    }
    call.kind = static_cast<CallKind>(kind);
    return call;
}

// Shortens a list that is too long instead of failing, so the result stays within what
// DecodeAnswer accepts. The receiver is not told that windows were left out.
std::string EncodeAnswer(uint32_t serial, const Answer& answer) {
    std::string body;
    Writer w(&body);
    w.I32(answer.status);
    w.I32(answer.result);
    w.Text(answer.text, kMaxText);
    // The count is known only after the loop, so a zero holds its place. An offset is kept, not a
    // pointer, because the string may move as it grows.
    size_t countAt = body.size();
    w.U32(0);
    uint32_t count = 0;
    for (const ListedWindow& listed : answer.windows) {
        // Each entry is built apart so that its full size is known before it joins the body; no
        // entry is ever cut in the middle.
        std::string entry;
        Writer e(&entry);
        e.U64(listed.handle);
        e.U8(listed.shown ? 1 : 0);
        e.Text(listed.title, kMaxText);
        // Stops at the first entry that does not fit, even if a later one would, so the list
        // remains an unbroken run from its front.
        if (count == kMaxListedWindows || body.size() + entry.size() > kMaxAnswerBody) break;
        body += entry;
        ++count;
    }
    // Writes the true count over the zero, low byte first as the format requires: 300 becomes 2C
    // 01 00 00.
    for (int i = 0; i < 4; ++i) body[countAt + i] = static_cast<char>(count >> (8 * i));
    return Frame(Type::Answer, serial, body);
}

std::optional<Answer> DecodeAnswer(std::string_view body) {
    Reader r(body);
    Answer answer;
    uint32_t count = 0;
    if (body.size() > kMaxAnswerBody || !r.I32(&answer.status) || !r.I32(&answer.result) ||
        !r.Text(&answer.text, kMaxText) || !r.U32(&count) || count > kMaxListedWindows) {
        return std::nullopt;
    }
    // The count was bounded above, so a wrong one cannot reserve room for more than
    // kMaxListedWindows entries.
    answer.windows.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        ListedWindow listed;
        uint8_t shown = 0;
        if (!r.U64(&listed.handle) || !r.U8(&shown) || shown > 1 ||
            !r.Text(&listed.title, kMaxText)) {
            return std::nullopt;
        }
        listed.shown = shown == 1;
        answer.windows.push_back(std::move(listed));
    }
    // Bytes left after the counted entries mean that the count and the list disagree, so the whole
    // answer is refused.
    if (!r.AtEnd()) return std::nullopt;
    return answer;
}

}  // namespace sim::protocol
