// A peer's bytes on a control connection to the process that shows the
// screen, through the real socket and server: framing, the request's words,
// and every verb a process serves (ping, and the display owner's status,
// tap, down, move, up, ok, key, dismiss, tray-tap, menu-pick, rotate,
// screenshot, screen-size; the verbs it does not know), on a
// device showing one panel. Each input starts from the same fresh screen and
// is sent whole, then the peer stops writing. Every reply is well formed with
// a status of 0, 1 or 2, and the server closes the connection once it has
// answered what arrived: nothing crashes or hangs.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/control.h"
#include "control/fd.h"
#include "control/frame.h"
#include "control/server.h"
#include "display/display_testing.h"
#include "scratch_home.h"
#include "sim/ce_api.h"

namespace {

INT_PTR CALLBACK PanelProc(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

// A captioned dialog with the OK button, no controls, as the resource
// compiler lays out a template.
std::vector<uint8_t> PanelTemplate() {
    std::vector<uint8_t> bytes;
    auto word = [&](uint16_t w) {
        bytes.push_back(static_cast<uint8_t>(w & 0xFF));
        bytes.push_back(static_cast<uint8_t>(w >> 8));
    };
    auto dword = [&](uint32_t d) {
        word(static_cast<uint16_t>(d & 0xFFFF));
        word(static_cast<uint16_t>(d >> 16));
    };
    dword(0x10C80440 | DS_SETFONT);  // visible, caption, system menu, control
    dword(WS_EX_CAPTIONOKBTN);
    word(0);  // no controls
    word(0), word(0), word(360), word(396);
    word(0), word(0);  // no menu, the default class
    for (char16_t c : std::u16string(u"Panel")) word(c);
    word(0);
    word(8);
    for (char16_t c : std::u16string(u"System")) word(c);
    word(0);
    return bytes;
}

void FreshScreen() {
    static bool homeMade = false;
    if (!homeMade) {
        const std::filesystem::path& home = fuzz::Homes().Fresh();
        sim::device::Config config;
        config.home = home;
        config.video = sim::device::Video::Headless;
        sim::device::SetForTesting(config);
        sim::control::StartServer();
        homeMade = true;
    }
    sim::display::ResetForTesting();
    static const std::vector<uint8_t> panel = PanelTemplate();
    CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(panel.data()), nullptr,
                               PanelProc, 0);
    sim::display::PumpUntilIdleForTesting();
}

sim::control::UniqueFd ConnectToSelf() {
    sim::control::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = sim::control::RunPath(sim::control::SocketName(getpid()));
    if (!fd.Valid() || path.size() >= sizeof address.sun_path) std::abort();
    path.copy(address.sun_path, path.size());
    if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::abort();
    }
    return fd;
}

// Takes what the server has sent; false once it has closed the connection.
bool ReadReplies(int fd, sim::control::FrameBuffer* replies) {
    char chunk[65536];
    for (;;) {
        ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got > 0) {
            replies->Append(chunk, static_cast<size_t>(got));
            continue;
        }
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
}

void CheckReplies(sim::control::FrameBuffer* replies) {
    while (auto payload = replies->Next()) {
        auto reply = sim::control::DecodeReply(*payload);
        if (!reply || reply->status < 0 || reply->status > 2) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FreshScreen();
    sim::control::UniqueFd peer = ConnectToSelf();
    size_t sent = 0;
    while (sent < size) {
        ssize_t n = ::send(peer.Get(), data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            break;  // the server hung up, as it does on a frame it cannot follow
        }
        sim::control::Pump(0);  // the server reads while the peer writes
    }
    ::shutdown(peer.Get(), SHUT_WR);

    sim::control::FrameBuffer replies(sim::control::kMaxFrame);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        sim::control::Pump(0);
        sim::display::PumpUntilIdleForTesting();
        sim::control::FlushIdle();
        if (!ReadReplies(peer.Get(), &replies)) break;
        if (std::chrono::steady_clock::now() > deadline) std::abort();  // the server hangs
    }
    CheckReplies(&replies);
    return 0;
}
