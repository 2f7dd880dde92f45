// Bytes from a program on its session with the device's server, as the
// server takes them: read, framed, decoded and applied to what the program
// published, the pixels of its surfaces taken and the screen composed from
// them. The first byte chooses whether a memory descriptor travels along
// and which seals it has, and whether the connection is one that must first
// introduce itself; the next four its size (any, sparse). The same frames
// are read as a program reads the server's messages too.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "control/fd.h"
#include "control/frame_buffer.h"
#include "control/session.h"
#include "core/device.h"
#include "devserver/clients.h"
#include "display/display.h"
#include "display/display_state.h"
#include "display/verbs.h"
#include "display/window_manager.h"
#include "protocol/messages.h"

namespace {

constexpr pid_t kProgram = 0x12;  // the process its window handles name

void Setup() {
    static bool done = [] {
        sim::device::Config config;
        config.home = "/nonexistent-fuzz-home";
        config.screenWidth = 480;
        config.screenHeight = 640;
        sim::device::SetForTesting(config);
        sim::display::wm::Install(sim::devserver::RemoteManager());
        return true;
    }();
    (void)done;
}

sim::control::UniqueFd Memory(uint8_t flags, uint32_t size) {
    sim::control::UniqueFd fd(::memfd_create("fuzz", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd.Valid() || ::ftruncate(fd.Get(), size) != 0) return {};
    int seals = 0;
    if (flags & 2) seals |= F_SEAL_SHRINK;
    if (flags & 4) seals |= F_SEAL_GROW;
    if (seals != 0) ::fcntl(fd.Get(), F_ADD_SEALS, seals);
    return fd;
}

// The frames as a program takes them from its server.
void ReadAsProgram(std::string_view bytes) {
    sim::control::FrameBuffer in(sim::control::kMaxSessionPayload);
    in.Append(bytes.data(), bytes.size());
    while (std::optional<std::string_view> payload = in.Next()) {
        std::optional<sim::protocol::Message> m = sim::protocol::ParseMessage(*payload);
        if (!m) continue;
        switch (m->type) {
            case sim::protocol::Type::Welcome:
                (void)sim::protocol::DecodeWelcome(m->body);
                break;
            case sim::protocol::Type::Input:
                (void)sim::protocol::DecodeInput(m->body);
                break;
            case sim::protocol::Type::Notice:
                (void)sim::protocol::DecodeNotice(m->body);
                break;
            case sim::protocol::Type::Answer:
                (void)sim::protocol::DecodeAnswer(m->body);
                break;
            default:
                break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    Setup();
    uint8_t flags = data[0];
    uint32_t memorySize = 0;
    std::memcpy(&memorySize, data + 1, 4);
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    sim::control::UniqueFd program(fds[0]);
    bool stranger = (flags & 8) != 0;
    if (stranger) {
        sim::devserver::AddStrangerForTesting(kProgram, sim::control::UniqueFd(fds[1]));
    } else {
        sim::devserver::AddClientForTesting(kProgram, sim::control::UniqueFd(fds[1]));
    }
    std::string_view bytes(reinterpret_cast<const char*>(data) + 5, size - 5);
    ReadAsProgram(bytes);
    sim::control::UniqueFd memory =
        (flags & 1) ? Memory(flags, memorySize) : sim::control::UniqueFd();
    (void)sim::control::SendPart(program.Get(), bytes, memory.Get(), MSG_DONTWAIT);
    memory.Reset();
    program.Reset();  // the program goes once it has said all
    for (int turn = 0; turn < 64; ++turn) {
        if (stranger) sim::devserver::ServeReadySessions();
        if (sim::devserver::ClientOf(kProgram) == nullptr && !sim::devserver::Waiting()) break;
        sim::devserver::ServeAll();
        sim::devserver::TakeAllDamage();
        sim::devserver::SettleForeground();
        sim::display::ComposeNow();
        sim::display::StatusJson();
    }
    return 0;
}
