#include "tests/user/real_device.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "control/session.h"
#include "core/device.h"
#include "devserver/devserver.h"
#include "display/display.h"
#include "sim/ce_api.h"
#include "user/screen_client.h"
#include "user/user.h"

namespace testdevice {
namespace {

constexpr UINT kRemove = 1;
// A verb's reply may wait for input the test's own process handles.
constexpr int kVerbMs = 10000;

pid_t g_server = 0;
std::filesystem::path g_home;

// Ended, or ended and not yet taken back by whoever adopted it.
bool Ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z';
}

// A round trip on the session: the server has taken everything sent before.
void Sync() {
    sim::user::CallDeviceServer(sim::protocol::Call{sim::protocol::CallKind::Windows, 0, 0});
}

// What a waiting program does without dispatching: what the server sent is
// taken, the calls handed to the loop are run, and the server is told what
// changed and that its input has been handled.
void ServeSession(int timeoutMs) {
    int fd = sim::user::ScreenSessionFd();
    if (fd >= 0) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) > 0) sim::user::ServeScreenSession();
    }
    MSG msg{};
    PeekMessageW(&msg, nullptr, 0, 0, 0);
    sim::user::PublishToScreen();
    sim::user::AcknowledgeHandledInput();
}

}  // namespace

void Start(const std::filesystem::path& home, int width, int height) {
    g_home = home;
    sim::device::Config config;
    config.home = home;
    config.screenWidth = width;
    config.screenHeight = height;
    config.framebufferWidth = width;
    config.video = sim::device::Video::Headless;
    sim::device::SetForTesting(config);
    ASSERT_TRUE(sim::display::ApplyScreenSize(width, height, false));
    // A program whose server goes ends quietly with exit code 0, as the device
    // powered off; a test must not pass that way.
    sim::display::SetPowerOffHook([] {
        std::fprintf(stderr, "the device's server went away during the test\n");
        std::fflush(nullptr);
        ::_exit(1);
    });
    sim::user::JoinDeviceServer(sim::devserver::Run);
    sim::control::TakeBackServerStarter();
    Sync();
    // The server listens for the device's verbs before it serves its first program.
    std::vector<pid_t> peers = sim::control::Peers();
    ASSERT_EQ(peers.size(), 1u) << "the device's server alone listens in a fresh home";
    g_server = peers[0];
}

void Leave() {
    EXPECT_FALSE(sim::display::IsOwner()) << "the test's process showed the screen itself";
    sim::user::LeaveDeviceServerForTesting();
    if (g_server == 0) return;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Ended(g_server) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(Ended(g_server)) << "the device's server outlived its last program";
    g_server = 0;
}

void Restart(int width, int height) {
    Leave();
    Start(g_home, width, height);
}

pid_t Server() {
    return g_server;
}

sim::control::Reply Verb(const std::vector<std::string>& words) {
    sim::user::PublishToScreen();
    Sync();
    std::atomic<bool> done = false;
    sim::control::Reply reply;
    sim::control::CallResult result = sim::control::CallResult::Unreachable;
    std::thread caller([&] {
        result =
            sim::control::Exchange(g_server, sim::control::Request{words, {}}, &reply, kVerbMs);
        done = true;
    });
    while (!done) ServeSession(1);
    caller.join();
    if (result != sim::control::CallResult::Replied) {
        ADD_FAILURE() << "the device's server did not answer " << (words.empty() ? "" : words[0]);
        reply.status = -1;
    }
    return reply;
}

void Tap(int x, int y) {
    EXPECT_EQ(Verb({"tap", std::to_string(x), std::to_string(y)}).status, 0);
}

void Stylus(const std::string& step, int x, int y) {
    EXPECT_EQ(Verb({step, std::to_string(x), std::to_string(y)}).status, 0);
}

void Escape() {
    EXPECT_EQ(Verb({"key", "escape"}).status, 0);
}

void Pump() {
    for (;;) {
        MSG msg{};
        bool quit = false;
        while (PeekMessageW(&msg, nullptr, 0, 0, kRemove)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                quit = true;
                break;
            }
            if (!IsDialogMessageW(msg.hwnd, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        sim::user::PublishToScreen();
        sim::user::AcknowledgeHandledInput();
        Sync();
        if (quit || !PeekMessageW(&msg, nullptr, 0, 0, 0)) return;
    }
}

const sim::Surface& Screen() {
    static sim::Surface screen;
    sim::control::Reply shot = Verb({"screenshot"});
    int width = 0;
    int height = 0;
    if (std::sscanf(shot.text.c_str(), "%d %d", &width, &height) != 2 ||
        shot.blob.size() != static_cast<size_t>(width) * height * 2) {
        ADD_FAILURE() << "no screenshot: " << shot.text;
        screen.Allocate(0, 0, sim::PixelFormat::Rgb565);
        return screen;
    }
    screen.Allocate(width, height, sim::PixelFormat::Rgb565);
    std::memcpy(screen.Pixels(), shot.blob.data(), shot.blob.size());
    return screen;
}

}  // namespace testdevice
