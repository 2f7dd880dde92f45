// The device server's queue of input for one program, the test being the
// program: one input is in flight at a time, moves not sent yet coalesce
// into the latest, the next goes once the program says it handled the one
// before, and a program that says nothing holds its own queue only.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "control/fd.h"
#include "control/session.h"
#include "core/device.h"
#include "devserver/clients.h"
#include "display/window_manager.h"
#include "protocol/messages.h"
#include "protocol/record.h"
#include "user/user_internal.h"

namespace {

using sim::control::Session;
using sim::control::UniqueFd;
using sim::protocol::Input;
using sim::protocol::InputKind;

constexpr pid_t kProgram = 0x21;

class InputQueue : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = sim::device::Current();
        sim::device::Config config;
        config.home = "/nonexistent-input-queue-home";
        sim::device::SetForTesting(config);
        sim::display::wm::Install(sim::devserver::RemoteManager());
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        program_ = Session(UniqueFd(fds[0]));
        sim::devserver::AddClientForTesting(kProgram, UniqueFd(fds[1]));
        // Its panel fills the screen below the bar, active.
        sim::protocol::State state;
        HWND panel = reinterpret_cast<HWND>(static_cast<uintptr_t>(kProgram) << 24 | 0x10);
        state.active = panel;
        state.windows.push_back(
            {panel, sim::protocol::Kind::Dialog, true, false, {0, 52, 480, 588}, 1, L"Panel"});
        ASSERT_TRUE(program_.Send(sim::protocol::EncodeState(state)));
        Serve();
        ASSERT_EQ(Received().size(), 0u);
    }
    void TearDown() override {
        program_.Close();
        Serve();
        sim::user::InstallWindowManager();  // the one every other test of the screen uses
        sim::device::SetForTesting(saved_);
    }

    void Serve() {
        for (int i = 0; i < 3; ++i) sim::devserver::ServeAll();
    }

    // What the server sent since the last look, as (serial, input).
    std::vector<std::pair<uint32_t, Input>> Received() {
        std::vector<std::pair<uint32_t, Input>> got;
        pollfd entry{program_.Fd(), POLLIN, 0};
        while (::poll(&entry, 1, 20) > 0 && program_.Receive()) {
            while (auto payload = program_.Next()) {
                auto m = sim::protocol::ParseMessage(*payload);
                EXPECT_TRUE(m && m->type == sim::protocol::Type::Input);
                got.emplace_back(m->serial, *sim::protocol::DecodeInput(m->body));
            }
        }
        return got;
    }

    void Handle(uint32_t serial) {
        ASSERT_TRUE(program_.Send(sim::protocol::EncodeHandled(serial, 1)));
        Serve();
    }

    Session program_;
    sim::device::Config saved_;
};

TEST_F(InputQueue, OneInFlightMovesCoalescedAndEachSentOnceTheOneBeforeIsHandled) {
    using sim::display::wm::Stylus;
    sim::display::wm::StylusEvent(Stylus::Down, 100, 300);
    for (int x = 101; x <= 200; ++x) sim::display::wm::StylusEvent(Stylus::Move, x, 300);
    sim::display::wm::StylusEvent(Stylus::Up, 200, 310);

    auto sent = Received();
    ASSERT_EQ(sent.size(), 1u) << "one input at a time";
    EXPECT_EQ(sent[0].second.kind, InputKind::Down);
    EXPECT_EQ(Received().size(), 0u) << "nothing more until the program has handled it";

    Handle(sent[0].first);
    sent = Received();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].second.kind, InputKind::Move);
    EXPECT_EQ(sent[0].second.x, 200) << "the hundred moves came as the latest one";

    Handle(sent[0].first + 7);  // a serial it was not sent changes nothing
    EXPECT_EQ(Received().size(), 0u);
    Handle(sent[0].first);
    sent = Received();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].second.kind, InputKind::Up);
    EXPECT_EQ(sent[0].second.y, 310);
    Handle(sent[0].first);
    EXPECT_EQ(Received().size(), 0u);
}

}  // namespace
