// The claim of the screen against processes that look at it at that moment,
// and on a disk with no room left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "control/control.h"
#include "core/device.h"
#include "tests/control/child_process.h"
#include "tests/devices/full_disk.h"

namespace {

// Points this process at `home`, so its own DisplayOwner calls look at the same device as the
// peers, which get theirs through the environment.
void UseHome(const std::filesystem::path& home) {
    sim::device::Config config;
    config.home = home;
    sim::device::SetForTesting(config);
}

using sim::control::Reply;
using sim::control::Request;
using testing_support::Child;

// Returns after the peer's first line of output, when its "claim" verb is registered.
std::unique_ptr<Child> StartPeer(const std::filesystem::path& home) {
    auto peer = std::make_unique<Child>(
        CONTROL_PEER, std::vector<std::string>{},
        std::map<std::string, std::string>{{"MIRELO_DEVICE_HOME", home.string()}});
    std::string line;
    EXPECT_TRUE(peer->ReadLine(&line)) << "the peer did not start";
    return peer;
}

// Gives "yes" or "no" from the peer, or "no reply" when the call failed.
std::string AskToClaim(pid_t peer) {
    Reply reply{-1, "no reply", {}};
    EXPECT_TRUE(sim::control::Call(peer, Request{{"claim"}, {}}, &reply, 5000));
    return reply.text;
}

// A process that does nothing but ask who owns the screen, as fast as it can.
class Looker {
  public:
    // The forked child must never leave this loop, or it would run the rest of the test a second
    // time. The destructor's SIGKILL ends it.
    Looker() {
        pid_ = ::fork();
        if (pid_ == 0) {
            for (;;) sim::control::DisplayOwner();
        }
    }
    ~Looker() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // A copy would kill and reap the same process id twice.
    Looker(const Looker&) = delete;
    Looker& operator=(const Looker&) = delete;

  private:
    pid_t pid_;
};

TEST(DisplayClaim, LookingAtTheOwnerNeverMakesAClaimFail) {
    testing_support::TempHome home;
    sim::control::DisplayOwner();  // the run folder exists before the lookers start
    Looker first, second;
    // Whether a look falls into the moment of a claim is chance, so the claim is repeated with a
    // fresh peer each round.
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto peer = StartPeer(home.Path());
        ASSERT_EQ(AskToClaim(peer->Pid()), "yes");
        EXPECT_EQ(sim::control::DisplayOwner(), peer->Pid());
        // A second process loses the claim and finds the first as owner.
        auto late = StartPeer(home.Path());
        EXPECT_EQ(AskToClaim(late->Pid()), "no");
        EXPECT_EQ(sim::control::DisplayOwner(), peer->Pid());
        peer->Kill();
        // The losing process is still running here; its failed claim must not turn into ownership
        // when the owner dies.
        EXPECT_EQ(sim::control::DisplayOwner(), 0);
    }
}

TEST(DisplayClaim, AProcessOwningTheScreenStaysItsOwnerWhenItLooks) {
    testing_support::TempHome home;
    ASSERT_TRUE(sim::control::ClaimDisplay());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sim::control::DisplayOwner(), ::getpid());
    auto peer = StartPeer(home.Path());
    // Another process has to be refused too, which shows that the looks above did not give the
    // claim up.
    EXPECT_EQ(AskToClaim(peer->Pid()), "no");
}

TEST(DisplayClaim, ALockFileThatIsAPipeIsNotWaitedOn) {
    testing_support::TempHome home;
    sim::control::DisplayOwner();  // makes the run folder
    // Opening a pipe normally blocks until its other end is opened, and nobody opens it here.
    ASSERT_EQ(::mkfifo((home.Run() / "display.lock").c_str(), 0600), 0);
    // The calls run in a child so that a hang can be ended; their results do not matter, just that
    // they return.
    pid_t looker = ::fork();
    if (looker == 0) {
        sim::control::DisplayOwner();
        sim::control::ClaimDisplay();
        _exit(0);
    }
    long long deadline = testing_support::NowMs() + 20000;
    int status = 0;
    pid_t ended = 0;
    // A blocking `waitpid` would hang along with the child; this one returns 0 while the child
    // runs.
    while ((ended = ::waitpid(looker, &status, WNOHANG)) == 0 &&
           testing_support::NowMs() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (ended != looker) {
        ::kill(looker, SIGKILL);
        ::waitpid(looker, &status, 0);
    }
    EXPECT_EQ(ended, looker) << "looking at a pipe hung";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(DisplayClaim, ARestartOnAFullDiskIsFoundAsTheOwner) {
    testing_support::FullDisk disk;
    if (!disk.Reason().empty()) GTEST_SKIP() << disk.Reason();
    UseHome(disk.Home());
    auto before = StartPeer(disk.Home());
    ASSERT_EQ(AskToClaim(before->Pid()), "yes");
    before->Kill();

    // The disk is filled after the first owner has claimed and died, so the next claim meets what
    // that owner left and has no room for more.
    ASSERT_TRUE(disk.Fill());
    auto after = StartPeer(disk.Home());
    ASSERT_EQ(AskToClaim(after->Pid()), "yes");
    EXPECT_EQ(sim::control::DisplayOwner(), after->Pid());
    auto late = StartPeer(disk.Home());
    EXPECT_EQ(AskToClaim(late->Pid()), "no");
}

}  // namespace
