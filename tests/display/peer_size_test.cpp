// Screen sizes from the device's server, this test process being a hostile
// server on the device's socket: a size the device cannot have, told to a
// running program or to one that joins, is refused, and the program goes on
// at its own size.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include "control/fd.h"
#include "control/session.h"
#include "protocol/messages.h"
#include "protocol/record.h"
#include "tests/control/child_process.h"

namespace {

using sim::control::Session;
using sim::control::UniqueFd;
using testing_support::Child;
using testing_support::NowMs;
using testing_support::TempHome;

// Sizes that no screen of the device has.
const std::pair<int, int> kUnusable[] = {
    {17, 640},  // the bar's ok button would lie left of the screen
    {1, 640},         {10, 640},   {63, 640}, {480, 4097},
    {0, 0},           {-480, 640}, {64, -64}, {INT32_MAX, INT32_MAX},
    {INT32_MIN, 640},
};

// The server's welcome, naming this test's device unless told another.
std::string Welcome(int width, int height, sim::protocol::DeviceName device = {}) {
    if (device == sim::protocol::DeviceName{}) device = sim::protocol::ThisDevice();
    sim::protocol::Welcome welcome{device, width, height};
    std::string frame = sim::protocol::EncodeWelcome(welcome);
    if (width < 1 || height < 1 || width > 4096 || height > 4096) {
        // Beyond what a welcome may say: written by hand.
        size_t at = frame.size() - 8;
        for (int i = 0; i < 4; ++i) {
            frame[at + i] = static_cast<char>(static_cast<uint32_t>(width) >> (8 * i));
            frame[at + 4 + i] = static_cast<char>(static_cast<uint32_t>(height) >> (8 * i));
        }
    }
    return frame;
}

sim::protocol::Input Resize(int width, int height, bool settingChange) {
    sim::protocol::Input input;
    input.kind = sim::protocol::InputKind::Resize;
    input.x = width;
    input.y = height;
    input.message = settingChange ? 1 : 0;
    return input;
}

class PeerSizeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sockaddr_un address{};
        ASSERT_TRUE(sim::control::RunSocketAddress("screen.sock", &address));
        listener_.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_EQ(::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address),
                  0);
        ASSERT_EQ(::listen(listener_.Get(), 8), 0);
    }

    std::map<std::string, std::string> Env(const std::string& mode) const {
        return {{"MIRELO_DEVICE_HOME", home_.Path().string()},
                {"MIRELO_DEVICE_VIDEO", "headless"},
                {"MIRELO_DEVICE_SCREEN", "480x640"},
                {"PROBE_MODE", mode}};
    }

    Session Accept() {
        pollfd entry{listener_.Get(), POLLIN, 0};
        EXPECT_EQ(::poll(&entry, 1, 10000), 1);
        return Session(UniqueFd(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC)));
    }

    // Reads what the program sends until `done` says so (bounded): its
    // published state, and the inputs it says it handled.
    template <typename Done>
    bool Serve(Session& program, Done done) {
        long long deadline = NowMs() + 10000;
        while (NowMs() < deadline) {
            pollfd entry{program.Fd(), POLLIN, 0};
            ::poll(&entry, 1, 50);
            if (!program.Receive()) return false;
            while (auto payload = program.Next()) {
                auto m = sim::protocol::ParseMessage(*payload);
                if (!m) return false;
                if (m->type == sim::protocol::Type::State) {
                    if (auto s = sim::protocol::DecodeState(m->body)) state_ = *s;
                }
                if (m->type == sim::protocol::Type::Handled) {
                    handled_[m->serial] = *sim::protocol::DecodeHandled(m->body);
                }
                while (program.TakeDescriptor().Valid()) {
                }
            }
            if (done()) return true;
        }
        return false;
    }

    // The client area of the program's dialog as it published it last.
    std::vector<int> DialogClient() const {
        for (const auto& w : state_.windows) {
            if (w.kind == sim::protocol::Kind::Dialog) {
                return {w.client.x, w.client.y, w.client.width, w.client.height};
            }
        }
        return {};
    }

    TempHome home_;
    UniqueFd listener_;
    sim::protocol::State state_;
    std::map<uint32_t, int32_t> handled_;
};

TEST_F(PeerSizeTest, ARotationWithAnUnusableSizeIsRefused) {
    Child probe(DEVICE_PROBE, {}, Env("panel"));
    Session program = Accept();
    ASSERT_TRUE(program.Send(Welcome(480, 640)));
    const std::vector<int> before{0, 52, 480, 588};
    ASSERT_TRUE(Serve(program, [&] { return DialogClient() == before; })) << probe.Err();
    uint32_t serial = 1;
    for (auto [width, height] : kUnusable) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        ASSERT_TRUE(program.Send(sim::protocol::EncodeInput(serial, Resize(width, height, true))));
        ASSERT_TRUE(Serve(program, [&] { return handled_.count(serial) > 0; })) << probe.Err();
        EXPECT_EQ(handled_[serial++], 0) << "refused";
        EXPECT_EQ(DialogClient(), before);
    }
    // The range's ends are real screens, bar and all.
    for (auto [width, height] : {std::pair{64, 4096}, std::pair{4096, 64}}) {
        ASSERT_TRUE(program.Send(sim::protocol::EncodeInput(serial, Resize(width, height, true))));
        ASSERT_TRUE(Serve(program, [&] { return handled_.count(serial) > 0; })) << probe.Err();
        EXPECT_EQ(handled_[serial++], 1);
        EXPECT_EQ(DialogClient(), (std::vector<int>{0, 26, width, height - 26}));
    }
}

// A program that joins a device is told the screen's size first: one it
// cannot use, or a first message that is no size, leaves it at its own,
// with one line saying so.
TEST_F(PeerSizeTest, AJoiningProgramKeepsItsSizeWhenTheServerGivesAnUnusableOne) {
    std::vector<std::string> welcomes;
    for (auto [width, height] : kUnusable) welcomes.push_back(Welcome(width, height));
    welcomes.push_back(sim::protocol::EncodeInput(1, Resize(640, 480, false)));
    sim::protocol::Input escape;
    escape.kind = sim::protocol::InputKind::Escape;
    welcomes.push_back(sim::protocol::EncodeInput(1, escape));
    welcomes.push_back(sim::protocol::EncodeNotice({0, "not a size"}));
    for (const std::string& welcome : welcomes) {
        Child finder(DEVICE_PROBE, {}, Env("finder"));
        Session program = Accept();
        ASSERT_TRUE(program.Send(welcome));
        std::string line;
        ASSERT_TRUE(finder.ReadLine(&line)) << finder.Err();
        EXPECT_EQ(line, "screen 480 640");
        program.Close();
        testing_support::Outcome outcome = finder.Wait();
        EXPECT_TRUE(outcome.exited);
        std::string err = finder.Err();
        EXPECT_NE(err.find("no usable size"), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    // A turned screen is taken as it is.
    Child finder(DEVICE_PROBE, {}, Env("finder"));
    Session program = Accept();
    ASSERT_TRUE(program.Send(Welcome(640, 480)));
    std::string line;
    ASSERT_TRUE(finder.ReadLine(&line)) << finder.Err();
    EXPECT_EQ(line, "screen 640 480");
}

// A server that names another device (its socket reached through a name
// swapped meanwhile) is left at once, with one line saying so.
TEST_F(PeerSizeTest, AJoiningProgramLeavesAServerOfAnotherDevice) {
    Child finder(DEVICE_PROBE, {}, Env("finder"));
    Session program = Accept();
    sim::protocol::DeviceName other = sim::protocol::ThisDevice();
    other.inode ^= 1;
    ASSERT_TRUE(program.Send(Welcome(480, 640, other)));
    testing_support::Outcome outcome = finder.Wait();
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.code, 1);
    std::string err = finder.Err();
    EXPECT_NE(err.find("serves another device"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace
