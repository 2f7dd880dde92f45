// A program of the same user that speaks the session by hand, as a hostile
// one would: it floods the server with valid records, offers huge sparse
// memory, publishes another program's window as its own. The server drops
// it or refuses what it offers, answers everybody else at once, and does
// not grow.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "control/control.h"
#include "control/fd.h"
#include "control/frame_buffer.h"
#include "control/session.h"
#include "devserver/clients.h"
#include "protocol/messages.h"
#include "protocol/record.h"
#include "tests/control/child_process.h"

namespace {

using sim::control::Session;
using sim::control::UniqueFd;
using testing_support::Child;
using testing_support::NowMs;
using testing_support::TempHome;
using testing_support::WaitUntil;

class HostileClient : public ::testing::Test {
  protected:
    void SetUp() override {
        probe_ = std::make_unique<Child>(
            DEVICE_PROBE, std::vector<std::string>{},
            std::map<std::string, std::string>{{"MIRELO_DEVICE_HOME", home_.Path().string()},
                                               {"MIRELO_DEVICE_VIDEO", "headless"},
                                               {"PROBE_MODE", "panel"}});
        std::string line;
        ASSERT_TRUE(probe_->ReadLine(&line)) << probe_->Err();
        // The probe's first line alone is not enough: the tests count on its window being listed,
        // and server_ is read only once a status shows it.
        ASSERT_TRUE(WaitUntil([&] { return Windows().size() == 1; }));
        server_ = sim::control::DisplayOwner();
    }

    // Asks over the control channel, not over a hostile session, so it measures what everybody
    // else gets. Text that does not parse gives a value that is no object instead of an exception;
    // callers check is_object().
    nlohmann::json Status(long long* tookMs = nullptr) {
        long long start = NowMs();
        sim::control::Reply reply;
        sim::control::Call(sim::control::DisplayOwner(), {{"status"}, {}}, &reply, 10000);
        if (tookMs != nullptr) *tookMs = NowMs() - start;
        return nlohmann::json::parse(reply.text, nullptr, false);
    }

    nlohmann::json Windows() {
        nlohmann::json status = Status();
        // No status counts as no windows, so that SetUp can go on polling.
        return status.is_object() ? status["windows"] : nlohmann::json::array();
    }

    // A connection to the server's session socket, as a program makes one,
    // introduced unless told otherwise.
    static Session Connect(bool introduced = true) {
        sockaddr_un address{};
        EXPECT_TRUE(sim::control::RunSocketAddress("screen.sock", &address));
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        EXPECT_EQ(::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
            << std::strerror(errno);
        Session session(std::move(fd));
        if (introduced) {
            EXPECT_TRUE(session.Send(sim::protocol::EncodeHello(sim::protocol::ThisDevice())));
        }
        return session;
    }

    // Resident memory of the server in kB. After the six characters of "VmRSS:" stol skips the
    // blanks and stops before the unit. The result is 0 when there is no such line, for instance
    // because the process has gone.
    long ServerRssKb() {
        std::ifstream status("/proc/" + std::to_string(server_) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        }
        return 0;
    }

    // The server closed the session: what it sent is read to its end.
    static bool Dropped(Session& s, int withinMs = 5000) {
        long long deadline = NowMs() + withinMs;
        while (NowMs() < deadline) {
            if (!s.Receive()) return true;
            while (s.Next()) {
            }
            usleep(5000);
        }
        return false;
    }

    // The server's answer to call `serial`, skipping its other messages.
    static std::optional<sim::protocol::Answer> AnswerTo(Session& s, uint32_t serial) {
        // Nothing is returned both when the session ends and when time runs out. The eight seconds
        // must stay above the time the server itself gives a silent program, which the stopped
        // owner's test below expects to be at least four.
        long long deadline = NowMs() + 8000;
        while (NowMs() < deadline) {
            if (!s.Receive()) return std::nullopt;
            while (std::optional<std::string_view> payload = s.Next()) {
                auto m = sim::protocol::ParseMessage(*payload);
                if (m && m->type == sim::protocol::Type::Answer && m->serial == serial) {
                    return sim::protocol::DecodeAnswer(m->body);
                }
            }
            usleep(2000);
        }
        return std::nullopt;
    }

    HWND OwnHandle(uint32_t number) const {
        // The process id sits above bit 24 and the window number above bit 4: process 0x21 with
        // number 1 gives 0x21000010. A number of 0x100000 or more would run into the process id.
        return reinterpret_cast<HWND>((static_cast<uintptr_t>(getpid()) << 24) | (number << 4));
    }

    // A record of 64 windows with the longest titles, and menu items filling
    // it up to `bytes` of body (the most under it).
    sim::protocol::State Record(size_t bytes) const {
        const std::wstring longTitle(sim::protocol::kMaxText, L'x');
        sim::protocol::State state;
        for (uint32_t n = 1; n <= sim::protocol::kMaxWindows; ++n) {
            state.windows.push_back({OwnHandle(n),
                                     sim::protocol::Kind::Dialog,
                                     false,
                                     false,
                                     {0, 52, 480, 588},
                                     n,
                                     longTitle});
        }
        state.menu.emplace();
        auto body = [&] { return sim::protocol::EncodeState(state).size() - 16; };
        while (state.menu->size() < sim::protocol::kMaxMenuItems) {
            state.menu->push_back({static_cast<UINT>(state.menu->size() + 1), longTitle});
            if (body() > bytes) {
                std::wstring& last = state.menu->back().text;
                size_t over = body() - bytes;
                if (over >= last.size()) {
                    state.menu->pop_back();
                } else {
                    last.resize(last.size() - over);
                }
                break;
            }
        }
        return state;
    }

    TempHome home_;
    std::unique_ptr<Child> probe_;
    pid_t server_ = 0;
};

TEST_F(HostileClient, AFloodOfValidRecordsHoldsUpNobodyAndGrowsNothing) {
    Session flood = Connect();
    int big = 4 << 20;
    ::setsockopt(flood.Fd(), SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    sim::protocol::State state;
    // The handle carries this process's own id, so the record is a valid one and only the amount
    // of them is hostile.
    state.windows.push_back(
        {OwnHandle(1), sim::protocol::Kind::Dialog, false, false, {0, 52, 480, 588}, 1, L"Flood"});
    const std::string frame = sim::protocol::EncodeState(state);
    // Whole frames are repeated up to at least 1 MiB, so one send hands the server a great many
    // complete records.
    std::string burst;
    while (burst.size() < (1u << 20)) burst += frame;
    long before = ServerRssKb();
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        // With MSG_NOSIGNAL a session closed by the server ends the loop with an error; without it
        // SIGPIPE would kill the test process.
        while (!stop) {
            if (::send(flood.Fd(), burst.data(), burst.size(), MSG_NOSIGNAL) < 0) break;
        }
    });
    long long worst = 0;
    // Twenty samples with 100 ms between them keep the measurement going for two seconds of flood,
    // and the slowest one counts.
    for (int i = 0; i < 20; ++i) {
        long long took = 0;
        nlohmann::json status = Status(&took);
        ASSERT_TRUE(status.is_object());
        worst = std::max(worst, took);
        usleep(100000);
    }
    // The flag alone may not end the thread, which can be blocked in send while the server does
    // not read; shutting the socket down makes that send fail, so that join returns.
    stop = true;
    ::shutdown(flood.Fd(), SHUT_RDWR);
    sender.join();
    EXPECT_LT(worst, 2000) << "ms for a status while another program floods the server";
    if (testing_support::kResidentMemoryTells) {
        EXPECT_LT(ServerRssKb() - before, 64 * 1024) << "kB the server grew by";
    }
}

TEST_F(HostileClient, HugeSparseMemoryIsRefusedBeforeItIsMapped) {
    Session hostile = Connect();
    long before = ServerRssKb();
    // The offers add up to 64 files of 1 GiB, while the server may grow by less than 16 MiB.
    for (uint32_t n = 1; n <= 64; ++n) {
        UniqueFd memory(::memfd_create("hostile", MFD_CLOEXEC | MFD_ALLOW_SEALING));
        ASSERT_EQ(::ftruncate(memory.Get(), off_t{1} << 30), 0);  // sparse: costs nothing here
        // Sealed only after ftruncate, because F_SEAL_GROW would make that call fail. The seals
        // fix the file's size from here on.
        ASSERT_EQ(::fcntl(memory.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW), 0);
        uint64_t handle = reinterpret_cast<uintptr_t>(OwnHandle(n));
        ASSERT_TRUE(hostile.Send(sim::protocol::EncodeSurface({handle, 4096, 4096}), memory.Get()));
    }
    // The server is still there, for it and everybody else.
    EXPECT_EQ(Windows().size(), 1u);
    if (testing_support::kResidentMemoryTells) {
        EXPECT_LT(ServerRssKb() - before, 16 * 1024) << "kB the server grew by";
    }
    // A surface larger than any screen does not even decode: the sender goes.
    UniqueFd memory(::memfd_create("hostile", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    // Twice the side of the surfaces offered above. This memory is never given a size, as the
    // record itself must be what ends the session.
    ASSERT_TRUE(hostile.Send(
        sim::protocol::EncodeSurface({reinterpret_cast<uintptr_t>(OwnHandle(99)), 8192, 8192}),
        memory.Get()));
    EXPECT_TRUE(Dropped(hostile));
}

TEST_F(HostileClient, AnotherProgramsWindowCannotBePublished) {
    nlohmann::json windows = Windows();
    std::vector<HWND> handles;
    // The callback captures nothing, as a plain function pointer requires, so the vector travels
    // through the LPARAM; TRUE keeps the enumeration going. This process has no window of its own,
    // so the one handle found is the probe's.
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&handles));
    ASSERT_EQ(handles.size(), 1u);

    Session spoof = Connect();
    sim::protocol::State state;
    // The record is well formed and claims the probe's window as this program's active one; the
    // handle's owner is what gives it away.
    state.active = handles[0];
    state.windows.push_back({handles[0],
                             sim::protocol::Kind::Dialog,
                             true,
                             false,
                             {0, 52, 480, 588},
                             UINT64_MAX,
                             L"Mine now"});
    // Claims the ok button too; the ok sent at the end of the test shows who really gets it.
    state.bar.okButton = true;
    ASSERT_TRUE(spoof.Send(sim::protocol::EncodeState(state)));
    EXPECT_TRUE(Dropped(spoof));

    // The probe keeps its window, its taps and its ok.
    windows = Windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]["pid"], probe_->Pid());
    EXPECT_EQ(windows[0]["title"], "Probe");
    sim::control::Reply reply;
    sim::control::Call(sim::control::DisplayOwner(), {{"ok"}, {}}, &reply, 5000);
    std::string line;
    // The line comes from the probe's own output, so the ok reached the probe and not the spoofed
    // session.
    ASSERT_TRUE(probe_->ReadLine(&line));
    EXPECT_EQ(line, "command 1");
}

// A program asks about other programs' windows on its session: the list is
// answered at once, a call on a window once its program has carried it out;
// a stopped owner makes the call fail in time and holds up nobody else.
TEST_F(HostileClient, CallsOnTheSessionAreAnsweredThereAndAStoppedOwnerHoldsUpNobody) {
    using sim::protocol::Call;
    using sim::protocol::CallKind;
    Session caller = Connect();
    ASSERT_TRUE(caller.Send(sim::protocol::EncodeCall(1, Call{CallKind::Windows})));
    std::optional<sim::protocol::Answer> list = AnswerTo(caller, 1);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->windows.size(), 1u);
    EXPECT_EQ(list->windows[0].title, "Probe");
    EXPECT_TRUE(list->windows[0].shown);
    // The owner can be read from the handle itself, which holds the process id as in OwnHandle.
    EXPECT_EQ(sim::protocol::HandleOwner(list->windows[0].handle),
              static_cast<uint64_t>(probe_->Pid()));
    const uint64_t panel = list->windows[0].handle;

    // Status 0 means the call was carried out and 1 that it failed; result is compared only for
    // status 0.
    struct Case {
        const char* what;
        Call call;
        int32_t status;
        int32_t result;
    };
    const Case cases[] = {
        {"foreground", {CallKind::Foreground, panel, 0}, 0, 1},
        {"show, with the foreground call's flag", {CallKind::Show, panel | 1, 5}, 0, 1},
        {"a window nobody has", {CallKind::Show, panel + 16, 5}, 1, 0},
        {"a handle of nobody", {CallKind::Foreground, 0, 0}, 1, 0},
    };
    uint32_t serial = 10;
    for (const Case& c : cases) {
        // Each call takes a new serial, 11 for the first case, so a late answer to an earlier call
        // cannot be taken for this one.
        ASSERT_TRUE(caller.Send(sim::protocol::EncodeCall(++serial, c.call))) << c.what;
        std::optional<sim::protocol::Answer> answer = AnswerTo(caller, serial);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->status, c.status) << c.what;
        if (c.status == 0) {
            EXPECT_EQ(answer->result, c.result) << c.what;
        }
    }

    // A stopped process keeps its sockets open, so the server sees silence and not a hangup; only
    // its own time limit can end the call.
    ASSERT_EQ(::kill(probe_->Pid(), SIGSTOP), 0);
    long long sent = NowMs();
    ASSERT_TRUE(caller.Send(sim::protocol::EncodeCall(++serial, {CallKind::Foreground, panel, 0})));
    long long took = 0;
    // Asked while the call is still pending: a server that waited for the probe in place would not
    // answer this within 200 ms.
    EXPECT_TRUE(Status(&took).is_object());
    EXPECT_LT(took, 200) << "ms for a status while a call waits on a stopped program";
    std::optional<sim::protocol::Answer> late = AnswerTo(caller, serial);
    // Taken before the probe is resumed. The resuming comes ahead of the checks because a failed
    // ASSERT returns at once and would leave the probe stopped.
    long long waited = NowMs() - sent;
    ::kill(probe_->Pid(), SIGCONT);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->status, 1);
    EXPECT_NE(late->text.find("did not answer 'foreground'"), std::string::npos) << late->text;
    EXPECT_GE(waited, 4000);

    // A call that is not of its form ends the caller's session.
    std::string bad = sim::protocol::EncodeCall(++serial, {CallKind::Windows});
    // Changes one byte and leaves the length as it was, so the frame still arrives whole and it is
    // the call inside that fails to decode.
    bad[sim::control::kFrameHeader + 8] = 9;  // no such kind
    ASSERT_TRUE(caller.Send(bad));
    EXPECT_TRUE(Dropped(caller));
}

// A connection to a socket of the run directory that says nothing; invalid
// when the socket's backlog is full.
UniqueFd Silent(const std::string& name) {
    sockaddr_un address{};
    if (!sim::control::RunSocketAddress(name, &address)) return {};
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
    return fd;
}

// Processes that connect and close in a loop, and hundreds of connections
// that never say a word, on every socket of the device, hold up no request:
// status is answered at once throughout, a tap reaches its program, and the
// silent connections to the session's socket are closed within a second.
TEST_F(HostileClient, ConnectionStormsAndSilentConnectionsHoldUpNobody) {
    const std::vector<std::string> sockets = {"screen.sock", std::to_string(server_) + ".sock",
                                              std::to_string(probe_->Pid()) + ".sock"};
    std::atomic<bool> stop{false};
    std::vector<std::thread> storms;
    for (int i = 0; i < 2; ++i) {
        storms.emplace_back([&, i] {
            while (!stop) {
                if (i == 0) {
                    // Introduced, then gone at once; refused while the backlog is full.
                    Session s(Silent(sockets[0]));
                    if (s.Open()) s.Send(sim::protocol::EncodeHello(sim::protocol::ThisDevice()));
                } else {
                    UniqueFd fd = Silent(sockets[1]);
                }
                usleep(100);  // thousands a second, leaving the machine's other tests a core
            }
        });
    }
    std::vector<UniqueFd> silent;
    for (const std::string& name : sockets) {
        for (int i = 0; i < 200; ++i) {
            if (UniqueFd fd = Silent(name); fd.Valid()) silent.push_back(std::move(fd));
        }
    }
    long long worst = 0;
    for (int i = 0; i < 15; ++i) {
        long long took = 0;
        ASSERT_TRUE(Status(&took).is_object()) << "round " << i;
        worst = std::max(worst, took);
        usleep(50000);
    }
    stop = true;
    for (std::thread& t : storms) t.join();
    EXPECT_LT(worst, 200) << "ms for a status among storms and silent connections";
    silent.clear();

    // The server closed the silent sessions of its own accord.
    Session mute = Connect(false);
    long long since = NowMs();
    EXPECT_TRUE(Dropped(mute));
    EXPECT_GE(NowMs() - since, 800);
    EXPECT_LT(NowMs() - since, 3000);

    // The program still takes its taps.
    sim::control::Reply reply;
    EXPECT_TRUE(sim::control::Call(sim::control::DisplayOwner(), {{"ok"}, {}}, &reply, 5000));
    std::string line;
    ASSERT_TRUE(probe_->ReadLine(&line));
    EXPECT_EQ(line, "command 1");
}

// A link planted where the device's socket lies is not followed: a program
// of that device starts a server of its own instead of joining the one the
// link leads to, and says so.
TEST_F(HostileClient, ALinkPlantedAtTheSocketNameIsNotFollowed) {
    char pattern[] = "/tmp/mirelo-planted-XXXXXX";
    std::filesystem::path other = ::mkdtemp(pattern);
    std::filesystem::create_directory(other / "run");
    std::filesystem::permissions(other / "run", std::filesystem::perms::owner_all);
    std::filesystem::create_symlink(home_.Run() / "screen.sock", other / "run" / "screen.sock");
    {
        Child planted(DEVICE_PROBE, {},
                      {{"MIRELO_DEVICE_HOME", other.string()},
                       {"MIRELO_DEVICE_VIDEO", "headless"},
                       {"PROBE_MODE", "panel"}});
        std::string line;
        ASSERT_TRUE(planted.ReadLine(&line)) << planted.Err();
        usleep(200000);
        EXPECT_EQ(Windows().size(), 1u) << "the program joined the device of the link";
        EXPECT_FALSE(std::filesystem::is_symlink(other / "run" / "screen.sock"));
        ::kill(planted.Pid(), SIGTERM);
        planted.Wait();
        EXPECT_NE(planted.Err().find("not a socket; not followed"), std::string::npos)
            << planted.Err();
    }
    std::error_code ec;
    std::filesystem::remove_all(other, ec);
}

// What one program may make the server hold, each kind at its bound and one
// past it: at the bound it is taken, past it the program is dropped, and the
// device answers throughout.
TEST_F(HostileClient, EachBudgetTakesItsBoundAndDropsWhatPassesIt) {
    const size_t share = sim::devserver::HeldBytesPerClient();
    auto record = [&](size_t bytes) { return Record(bytes); };
    auto icon = [](uint64_t key) {
        static const std::string argb(256 * 256 * 4, '\x7f');
        return sim::protocol::EncodeIcon({key, 256, 256, argb});
    };
    struct Case {
        const char* what;
        std::vector<std::string> frames;
        bool dropped;
        size_t windows;  // the device's, listed by status while it stays
    };
    const size_t iconBytes = 256 * 256 * 4;
    const size_t icons = share / iconBytes;
    std::vector<std::string> atIcons, pastIcons;
    for (size_t i = 1; i <= icons; ++i) atIcons.push_back(icon(i));
    pastIcons = atIcons;
    pastIcons.push_back(icon(icons + 1));
    const Case cases[] = {
        {"a record at the share", {sim::protocol::EncodeState(record(share - 8))}, false, 65},
        {"a record past it", {sim::protocol::EncodeState(record(share + 8))}, true, 1},
        {"icons up to the share", atIcons, false, 1},
        {"one icon past it", pastIcons, true, 1},
    };
    for (const Case& c : cases) {
        Session hostile = Connect();
        for (const std::string& frame : c.frames) ASSERT_TRUE(hostile.Send(frame)) << c.what;
        if (c.dropped) {
            EXPECT_TRUE(Dropped(hostile)) << c.what;
        } else {
            EXPECT_TRUE(WaitUntil([&] { return Windows().size() == c.windows; }))
                << c.what << ": " << Windows().size();
            EXPECT_FALSE(Dropped(hostile, 300)) << c.what;
        }
        EXPECT_EQ(Windows().size(), c.dropped ? 1u : c.windows) << c.what;
    }
}

// Programs that each hold their whole share cannot take the device past its
// budget: those that hold the most go, the program that holds little keeps
// its window, status answers at once, and the server stays small.
TEST_F(HostileClient, ProgramsTogetherStayWithinTheDevicesBudget) {
    const size_t share = sim::devserver::HeldBytesPerClient();
    const size_t programs = sim::devserver::HeldBytesInTotal() / share + 4;
    long before = ServerRssKb();
    const sim::protocol::State record = Record(share - 8);
    std::vector<pid_t> hogs;
    for (size_t i = 0; i < programs; ++i) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            sim::protocol::State own = record;  // its windows are its own
            for (uint32_t n = 0; n < own.windows.size(); ++n)
                own.windows[n].handle = OwnHandle(n + 1);
            Session hog = Connect();
            hog.Send(sim::protocol::EncodeState(own));
            for (;;) ::pause();
        }
        hogs.push_back(pid);
    }
    // Each hog's record lists 64 windows; wait until every one was taken or
    // dropped.
    size_t listed = 0;
    ASSERT_TRUE(WaitUntil([&] {
        usleep(100000);
        size_t now = Windows().size();
        bool settled = now == listed;
        listed = now;
        return settled && now > 1;
    }));
    long long took = 0;
    nlohmann::json status = Status(&took);
    ASSERT_TRUE(status.is_object());
    EXPECT_LT(took, 200) << "ms for a status with the device's budget taken";
    size_t probes = 0;
    for (const auto& w : status["windows"]) probes += w["pid"] == probe_->Pid() ? 1 : 0;
    EXPECT_EQ(probes, 1u);
    EXPECT_LE(status["windows"].size(), 1 + 64 * (programs - 4));
    if (testing_support::kResidentMemoryTells) {
        EXPECT_LT(ServerRssKb() - before, 160 * 1024) << "kB the server grew by";
    }
    for (pid_t pid : hogs) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

}  // namespace
