// The control channel between real processes of one device.
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <memory>

#include "control/control.h"
#include "control/fd.h"
#include "control/frame.h"
#include "control/session.h"
#include "sim/ce_api.h"
#include "tests/control/child_process.h"

namespace {

using sim::control::CallResult;
using sim::control::Reply;
using sim::control::Request;
using testing_support::Child;
using testing_support::TempHome;
using testing_support::WaitUntil;

// The peer prints its "ready" line only after it has started and registered its verbs, so once
// ReadLine returns, requests will find them. It gets its home through the environment, while
// TempHome has already set the same home in this process, so both meet in one run folder.
std::unique_ptr<Child> StartPeer(const TempHome& home) {
    auto peer = std::make_unique<Child>(
        CONTROL_PEER, std::vector<std::string>{},
        std::map<std::string, std::string>{{"MIRELO_DEVICE_HOME", home.Path().string()}});
    std::string line;
    EXPECT_TRUE(peer->ReadLine(&line)) << "the peer did not start";
    return peer;
}

// The reply is filled in beforehand and the check on Call is not fatal, so the caller's own
// comparison still runs after a failed call.
Reply Ask(pid_t pid, std::vector<std::string> words, std::string blob = {}, int timeoutMs = 5000) {
    Reply reply{-1, "no reply", {}};
    EXPECT_TRUE(
        sim::control::Call(pid, Request{std::move(words), std::move(blob)}, &reply, timeoutMs));
    return reply;
}

// A client that speaks the wire form by hand, to misbehave.
sim::control::UniqueFd RawConnect(pid_t pid) {
    sim::control::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = sim::control::RunPath(std::to_string(pid) + ".sock");
    // copy() writes no terminator. The zeroed address and the limit of one byte less than the
    // array leave one in place, and a longer path would be cut.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        fd.Reset();
    }
    return fd;
}

void SendBytes(int fd, const std::string& bytes) {
    // ASSERT_EQ leaves only this helper, so the calling test goes on after a failed send.
    // MSG_NOSIGNAL turns a send to a closed connection into an error instead of a SIGPIPE that
    // would end the test program.
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

// True when the server closed the connection without a word.
bool ClosedBySender(int fd) {
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte;
    // An orderly end gives 0 and a reset gives -1, and both count as closed. When the five seconds
    // run out, recv gives -1 with EAGAIN, which counts as still open; a byte received means the
    // server answered.
    return ::recv(fd, &byte, 1, 0) <= 0 && errno != EAGAIN;
}

// Wait also reaps the child, so the returned id names no process, not even a zombie, until the
// kernel hands it out again.
pid_t EndedProcessId() {
    Child ended("/bin/true", {}, {});
    pid_t pid = ended.Pid();
    ended.Wait();
    return pid;
}

TEST(ControlChannel, RepliesCarryTextAndBinaryBlobs) {
    TempHome home;
    auto peer = StartPeer(home);
    EXPECT_EQ(Ask(peer->Pid(), {"ping"}).text, "ok");

    std::string blob;
    // Since 7 is odd, each run of 256 steps yields every byte value once, zero and newline
    // included: i = 37 gives 259, stored as 3. The whole blob is 1 MiB.
    for (int i = 0; i < (1 << 20); ++i) blob += static_cast<char>(i * 7);
    Reply echoed = Ask(peer->Pid(), {"echo", "two words", "", "x"}, blob);
    EXPECT_EQ(echoed.status, 0);
    // The empty word keeps its place: "two words", "" and "x" joined by single spaces leave two
    // spaces before the x.
    EXPECT_EQ(echoed.text, "two words  x");
    EXPECT_TRUE(echoed.blob == blob);

    Reply unknown = Ask(peer->Pid(), {"no-such-verb"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.text.find("no-such-verb"), std::string::npos);
    // A request with no words has no verb to look up, and gets the same status as an unknown one.
    EXPECT_EQ(Ask(peer->Pid(), {}).status, 2);
}

TEST(ControlChannel, IdleRepliesWaitUntilTheWorkIsDone) {
    TempHome home;
    auto peer = StartPeer(home);
    // Forty items of 2 ms each take at least 80 ms. The peer's loop reaches FlushIdle only when
    // its queue is empty, so "worked" must come after the last item, and the count below would be
    // lower if it came early.
    EXPECT_EQ(Ask(peer->Pid(), {"work", "40"}).text, "worked");
    EXPECT_EQ(Ask(peer->Pid(), {"count"}).text, "40");
}

TEST(ControlChannel, WorksUnderAHomeOfMoreThan200Characters) {
    // The temporary path has 23 characters and each nested folder adds 41, so six folders are
    // needed: 23 + 6 * 41 = 269.
    TempHome home(260);
    // Guards the premise of the test: were the socket's full path short enough for sun_path, the
    // checks below would show nothing about long homes.
    ASSERT_GT((home.Run() / "1234567.sock").string().size(), sizeof(sockaddr_un::sun_path));
    auto peer = StartPeer(home);
    EXPECT_EQ(Ask(peer->Pid(), {"ping"}).text, "ok");
    EXPECT_EQ(sim::control::Peers(), std::vector<pid_t>{peer->Pid()});
}

TEST(ControlChannel, RefusesPeersOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    TempHome home;
    auto peer = StartPeer(home);
    (void)sim::control::RunDirectoryFd();  // opened while still root

    // The child reports only through its exit code, as its test failures would not reach the
    // parent. It leaves by _exit so that no destructor runs in it, which would otherwise remove
    // the home and kill the peer that the parent still uses.
    pid_t child = ::fork();
    if (child == 0) {
        // Another user that may still walk the private folders (file-system
        // id root), so that only the server's own check can stop it.
        if (::setresuid(65534, 65534, 0) != 0) ::_exit(3);
        ::setfsuid(0);
        sim::control::UniqueFd fd = RawConnect(peer->Pid());
        // A separate code keeps a connection that was never made from passing for one the server
        // refused.
        if (!fd.Valid()) ::_exit(4);
        std::string ping = sim::control::EncodeRequest(Request{{"ping"}, {}});
        ::send(fd.Get(), ping.data(), ping.size(), MSG_NOSIGNAL);
        ::_exit(ClosedBySender(fd.Get()) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered; 3: setresuid; 4: connect";
    EXPECT_EQ(Ask(peer->Pid(), {"ping"}).text, "ok");
}

TEST(ControlChannel, SurvivesClientsThatMisbehave) {
    TempHome home;
    auto peer = StartPeer(home);
    pid_t pid = peer->Pid();
    // Used twice below, once cut short and once whole, so only one of the two may add its five
    // items to the peer's count.
    std::string work = sim::control::EncodeRequest(Request{{"work", "5"}, {}});
    {
        auto half = RawConnect(pid);  // half a frame, then gone
        // Six bytes are the four of the length and two of the payload, so the server is left
        // waiting for the rest when the connection ends.
        SendBytes(half.Get(), work.substr(0, 6));
    }
    {
        auto hung = RawConnect(pid);  // a reply that will never be read
        SendBytes(hung.Get(), sim::control::EncodeRequest(Request{{"hang"}, {}}));
    }
    {
        auto idle = RawConnect(pid);  // gone before its idle reply is due
        SendBytes(idle.Get(), work);
    }
    {
        auto huge = RawConnect(pid);
        // The length field alone announces 4294967295 bytes. The server has to hang up on that
        // number, without waiting for a payload.
        SendBytes(huge.Get(), std::string("\xff\xff\xff\xff", 4));
        EXPECT_TRUE(ClosedBySender(huge.Get()));
    }
    {
        auto garbage = RawConnect(pid);
        // The size is given because the literal holds zero bytes and would otherwise end after the
        // first. The length, lowest byte first, is 3 and matches "abc", so the frame is whole but
        // its content is no request: this earns an error reply, not a hang-up.
        SendBytes(garbage.Get(), std::string("\x03\0\0\0abc", 7));
        char header[4];
        ASSERT_EQ(::recv(garbage.Get(), header, 4, MSG_WAITALL), 4);
        // Only the lowest byte of the length is used, which holds for replies under 256 bytes. The
        // cast keeps lengths from 128 up from turning negative.
        std::string payload(static_cast<unsigned char>(header[0]), '\0');
        ASSERT_EQ(::recv(garbage.Get(), payload.data(), payload.size(), MSG_WAITALL),
                  static_cast<ssize_t>(payload.size()));
        EXPECT_EQ(sim::control::DecodeReply(payload)->status, 2);
    }
    EXPECT_EQ(Ask(pid, {"echo", "still", "here"}).text, "still here");
    // Five, not ten: the half frame queued nothing, while the whole one was worked off although
    // its client had left.
    EXPECT_EQ(Ask(pid, {"count"}).text, "5");
}

TEST(ControlChannel, ExchangeTellsWhyNoReplyCame) {
    TempHome home;
    auto peer = StartPeer(home);
    // The "exit" case ends its process, so it gets a peer of its own.
    auto ending = StartPeer(home);
    struct Case {
        pid_t pid;
        const char* verb;
        CallResult expected;
    };
    // Closed means a connection was made and then ended without a reply; Unreachable means there
    // was none to begin with. Of these cases only "hang" should use up the 300 ms.
    const Case cases[] = {
        {peer->Pid(), "ping", CallResult::Replied},
        {peer->Pid(), "hang", CallResult::TimedOut},
        {ending->Pid(), "exit", CallResult::Closed},
        {EndedProcessId(), "ping", CallResult::Unreachable},
        {::getpid(), "ping", CallResult::Unreachable},  // this process does not listen
        {0, "ping", CallResult::Unreachable},
    };
    for (const Case& c : cases) {
        Reply reply;
        EXPECT_EQ(sim::control::Exchange(c.pid, Request{{c.verb}, {}}, &reply, 300), c.expected)
            << c.verb;
    }
}

TEST(ControlChannel, PeersListsLiveProcessesAndRemovesStaleSockets) {
    TempHome home;
    auto first = StartPeer(home);
    auto second = StartPeer(home);

    // What an ended process leaves: a socket file nobody listens on.
    pid_t ended = EndedProcessId();
    {
        sim::control::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = sim::control::RunPath(std::to_string(ended) + ".sock");
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        // bind creates the socket file, and closing the descriptor does not remove it, so the file
        // outlives this block with no listener behind it.
        ASSERT_EQ(::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    std::filesystem::path stale = home.Run() / (std::to_string(ended) + ".sock");
    ASSERT_TRUE(std::filesystem::exists(stale));

    std::vector<pid_t> expected = {first->Pid(), second->Pid()};
    // Process ids need not rise in the order of starting, so both lists are sorted before they are
    // compared.
    std::sort(expected.begin(), expected.end());
    std::vector<pid_t> peers = sim::control::Peers();
    std::sort(peers.begin(), peers.end());
    EXPECT_EQ(peers, expected);
    EXPECT_FALSE(std::filesystem::exists(stale));

    // SIGKILL gives the peer no chance to remove its own socket file, so Peers has to do it.
    first->Kill();
    EXPECT_EQ(sim::control::Peers(), std::vector<pid_t>{second->Pid()});
    EXPECT_FALSE(std::filesystem::exists(home.Run() / (std::to_string(first->Pid()) + ".sock")));

    // A process that ended and was not taken back yet (a zombie, as a killed
    // server whose parent has not reaped it) serves nothing: its socket goes.
    pid_t zombie = ::fork();
    ASSERT_GE(zombie, 0);
    if (zombie == 0) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = sim::control::RunPath(std::to_string(::getpid()) + ".sock");
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        ::_exit(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : 1);
    }
    std::filesystem::path left = home.Run() / (std::to_string(zombie) + ".sock");
    // The file shows that the child has bound its socket, not yet that it has ended; the waitid
    // below waits for that.
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(left); }));
    siginfo_t info{};
    // WNOWAIT waits for the end but leaves the child unreaped. A plain waitpid would take it back,
    // and the zombie case would be gone.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);
    // A zombie still has its process id, and a signal 0 sent to it succeeds, so being alive has to
    // mean more than that the id exists.
    EXPECT_FALSE(sim::control::ProcessAlive(zombie));
    EXPECT_EQ(sim::control::Peers(), std::vector<pid_t>{second->Pid()});
    EXPECT_FALSE(std::filesystem::exists(left));
    ::waitpid(zombie, nullptr, 0);
}

TEST(ControlChannel, OneProcessOwnsTheScreen) {
    TempHome home;
    auto first = StartPeer(home);
    auto second = StartPeer(home);
    EXPECT_EQ(sim::control::DisplayOwner(), 0);

    EXPECT_EQ(Ask(first->Pid(), {"claim"}).text, "yes");
    EXPECT_EQ(Ask(first->Pid(), {"claim"}).text, "yes");  // already its own
    EXPECT_EQ(Ask(second->Pid(), {"claim"}).text, "no");
    EXPECT_EQ(sim::control::DisplayOwner(), first->Pid());

    first->Kill();  // a killed owner lets the screen go
    EXPECT_EQ(sim::control::DisplayOwner(), 0);
    // The earlier "no" does not stick: the same process may claim again once the owner is gone.
    EXPECT_EQ(Ask(second->Pid(), {"claim"}).text, "yes");
    EXPECT_EQ(sim::control::DisplayOwner(), second->Pid());
}

// This process serves too: the peer calls back while this one waits in Call.
class ServingProcess : public ::testing::Test {
  protected:
    // home_ is built before SetUp and destroyed after TearDown, so the server starts with the
    // fresh home in force and stops before its folder is removed.
    void SetUp() override { sim::control::StartServer(); }
    void TearDown() override { sim::control::StopServer(); }
    TempHome home_;
};

TEST_F(ServingProcess, CallsServeIncomingRequestsWhileWaiting) {
    auto peer = StartPeer(home_);
    // The peer's handler calls this process while Ask still blocks on the peer. If Call did not
    // serve requests as it waits, each side would wait for the other.
    Reply reply = Ask(peer->Pid(), {"call", std::to_string(::getpid()), "ping"});
    EXPECT_EQ(reply.status, 0);
    EXPECT_EQ(reply.text, "ok");
    EXPECT_EQ(Ask(::getpid(), {"ping"}).text, "ok");
}

TEST_F(ServingProcess, PumpReturnsOnceARequestIsServedAndFlushesIdleReplies) {
    int served = 0;
    sim::control::RegisterHandler("note", [&](const Request&, sim::control::PendingId pending) {
        ++served;
        sim::control::CompleteWhenIdle(pending, Reply{0, "noted", {}});
    });
    // The peer asks this process from within its own handler, so its reply
    // to "call" comes only after ours to "note".
    auto peer = StartPeer(home_);
    // A raw connection leaves this thread free to run Pump step by step; Ask would wait in Call
    // and serve "note" there.
    sim::control::UniqueFd client = RawConnect(peer->Pid());
    SendBytes(client.Get(), sim::control::EncodeRequest(
                                Request{{"call", std::to_string(::getpid()), "note"}, {}}));
    sim::control::Pump(-1);
    EXPECT_EQ(served, 1);

    sim::control::Pump(50);  // not idle yet: the reply is held
    pollfd entry{client.Get(), POLLIN, 0};
    // A zero timeout only looks, and a result of 0 means that nothing has reached the client.
    EXPECT_EQ(::poll(&entry, 1, 0), 0);

    sim::control::FlushIdle();
    sim::control::Pump(50);
    std::string frame(256, '\0');
    ASSERT_EQ(::poll(&entry, 1, 5000), 1);
    ssize_t n = ::recv(client.Get(), frame.data(), frame.size(), 0);
    ASSERT_GT(n, 4);
    EXPECT_EQ(sim::control::DecodeReply(frame.substr(4, static_cast<size_t>(n) - 4))->text,
              "noted");
}

TEST_F(ServingProcess, ProgramsItStartsInheritNoneOfTheDevicesDescriptors) {
    // The screen and a mutex are taken before any child starts, so that the process has more than
    // its server open when the children are spawned.
    ASSERT_TRUE(sim::control::ClaimDisplay());
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"inherited?");
    auto peer = StartPeer(home_);
    EXPECT_EQ(Ask(peer->Pid(), {"ping"}).text, "ok");

    Child lister("/bin/ls", {"-l", "/proc/self/fd/"}, {});
    EXPECT_TRUE(lister.Wait().exited);
    // The lister's own output pipes must show up. This proves that the listing worked, without
    // which the two absences checked next would mean nothing.
    EXPECT_NE(lister.Out().find("pipe:"), std::string::npos) << lister.Out();
    EXPECT_EQ(lister.Out().find("socket:"), std::string::npos) << lister.Out();
    EXPECT_EQ(lister.Out().find(home_.Path().string()), std::string::npos) << lister.Out();
    CloseHandle(mutex);
}

TEST(ControlPump, WakesForExtraDescriptors) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    bool wake = true;
    // wake starts out true, so finding it false shows that Pump also writes it when the time runs
    // out.
    sim::control::Pump(20, {fds[0]}, &wake);
    EXPECT_FALSE(wake);

    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    long long start = testing_support::NowMs();
    sim::control::Pump(10000, {fds[0]}, &wake);
    EXPECT_TRUE(wake);
    // The limit given to Pump was ten seconds, so a return in under five came from the waiting
    // byte and not from the timeout.
    EXPECT_LT(testing_support::NowMs() - start, 5000) << "Pump waited although woken";
    ::close(fds[0]);
    ::close(fds[1]);
}

// A server that ends as soon as it starts: the test looks at its starter only.
int EndAtOnce(int listenerFd) {
    ::close(listenerFd);
    return 0;
}

TEST(ServerStart, TheChildThatStartsTheServerIsTakenBackAtTheNextWaits) {
    TempHome home;
    bool started = false;
    sim::control::UniqueFd session = sim::control::JoinServer(EndAtOnce, &started);
    ASSERT_TRUE(session.Valid());
    ASSERT_TRUE(started);
    // At most 500 rounds of 10 ms, about five seconds. The test reaps nothing itself here, so the
    // descriptor can only go to -1 through the waits in Pump.
    for (int i = 0; i < 500 && sim::control::ServerStarterFd() >= 0; ++i) {
        sim::control::Pump(10, {});
    }
    EXPECT_EQ(sim::control::ServerStarterFd(), -1) << "the waits never took the child back";
    // Nothing is left behind: no child of ours, ended or not.
    errno = 0;
    // With WNOHANG, 0 would mean a child still running and a positive id one that had ended
    // unreaped. Only -1 with ECHILD says there is no child at all.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace
