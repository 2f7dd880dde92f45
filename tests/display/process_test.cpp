// The device across real processes: the display owner's requests, input
// that is answered once handled, a second process acting on the first one's
// window, rotation told to every process, and a killed process leaving
// nothing behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "control/control.h"
#include "sim/ce_api.h"
#include "tests/control/child_process.h"

namespace {

using testing_support::Child;
using testing_support::TempHome;
using testing_support::WaitUntil;

class ProcessTest : public ::testing::Test {
  protected:
    std::map<std::string, std::string> Env(const std::string& mode = "panel") const {
        return {{"MIRELO_DEVICE_HOME", home_.Path().string()},
                {"MIRELO_DEVICE_VIDEO", "headless"},
                {"MIRELO_DEVICE_SCREEN", "480x640"},
                {"PROBE_MODE", mode}};
    }

    // Starts the probe's panel and waits until it shows the screen.
    std::unique_ptr<Child> StartPanel() {
        auto child = std::make_unique<Child>(DEVICE_PROBE, std::vector<std::string>{}, Env());
        std::string line;
        EXPECT_TRUE(child->ReadLine(&line)) << child->Err();
        EXPECT_EQ(line, "activate 1");
        EXPECT_TRUE(WaitUntil([&] { return Shows(child->Pid()); }));
        return child;
    }

    sim::control::Reply Ask(std::vector<std::string> words, int timeoutMs = 20000) {
        sim::control::Reply reply;
        reply.status = -1;
        sim::control::Call(sim::control::DisplayOwner(), sim::control::Request{words, {}}, &reply,
                           timeoutMs);
        return reply;
    }

    nlohmann::json Status() { return nlohmann::json::parse(Ask({"status"}).text); }

    // Whether the device's screen lists a window of that process.
    bool Shows(pid_t pid) {
        sim::control::Reply reply = Ask({"status"});
        if (reply.status != 0) return false;
        nlohmann::json status = nlohmann::json::parse(reply.text);
        for (const auto& w : status["windows"]) {
            if (w["pid"] == pid) return true;
        }
        return false;
    }

    TempHome home_;
};

TEST_F(ProcessTest, StatusDescribesTheProgramsWindow) {
    auto probe = StartPanel();
    auto status = Status();
    EXPECT_EQ(status["screen"], nlohmann::json::array({480, 640}));
    ASSERT_EQ(status["windows"].size(), 1u);
    EXPECT_EQ(status["windows"][0]["pid"], probe->Pid());
    EXPECT_EQ(status["windows"][0]["title"], "Probe");
    EXPECT_EQ(status["windows"][0]["visible"], true);
    EXPECT_EQ(status["windows"][0]["foreground"], true);
    EXPECT_EQ(status["windows"][0]["client"], nlohmann::json::array({0, 52, 480, 588}));

    sim::control::Reply shot = Ask({"screenshot"});
    EXPECT_EQ(shot.text, "480 640");
    EXPECT_EQ(shot.blob.size(), 480u * 640u * 2u);
}

TEST_F(ProcessTest, InputIsAnsweredOnceTheProgramHasHandledIt) {
    auto probe = StartPanel();
    ASSERT_EQ(Ask({"tap", "100", "300"}).status, 0);
    // The program took 200 ms over the stylus down; the reply waited for it.
    std::string line;
    ASSERT_TRUE(probe->ReadLine(&line, 20));
    EXPECT_EQ(line, "down 100 248");
    ASSERT_TRUE(probe->ReadLine(&line, 20));
    EXPECT_EQ(line, "up 100 248");
}

TEST_F(ProcessTest, ATapThatOpensABoxIsAnsweredWhileTheBoxWaits) {
    auto probe = StartPanel();
    ASSERT_EQ(Ask({"tap", "200", "100"}).status, 0);
    auto status = Status();
    ASSERT_FALSE(status["box"].is_null());
    EXPECT_EQ(status["box"]["caption"], "Probe");
    EXPECT_EQ(status["box"]["text"], "Probe says hello");
    std::string line;
    ASSERT_TRUE(probe->ReadLine(&line));
    EXPECT_EQ(line, "down 200 48");
    ASSERT_TRUE(probe->ReadLine(&line));
    EXPECT_EQ(line, "activate 0");

    ASSERT_EQ(Ask({"dismiss"}).status, 0);
    ASSERT_TRUE(probe->ReadLine(&line));
    EXPECT_EQ(line, "up 200 48") << "dispatched by the box's loop";
    ASSERT_TRUE(probe->ReadLine(&line));
    EXPECT_EQ(line, "activate 1");
    ASSERT_TRUE(probe->ReadLine(&line));
    EXPECT_EQ(line, "box closed");
    EXPECT_TRUE(Status()["box"].is_null());
    EXPECT_EQ(Ask({"dismiss"}).status, 1);
}

// A drag whose every move draws, and the screen asked straight after its
// last answer: the server took the moves' pixels a moment ago, so its next
// frame is not due yet, and the screenshot must still show the last mark.
TEST_F(ProcessTest, AScreenshotRightAfterADragShowsWhatItsLastMoveDrew) {
    auto probe = StartPanel();
    auto pixel = [](const sim::control::Reply& shot, int x, int y) {
        size_t at = (static_cast<size_t>(y) * 480 + x) * 2;
        return static_cast<uint16_t>(static_cast<uint8_t>(shot.blob[at]) |
                                     static_cast<uint8_t>(shot.blob[at + 1]) << 8);
    };
    auto at = [&](const char* verb, int x, int y) {
        return Ask({verb, std::to_string(x), std::to_string(y)}).status;
    };
    sim::control::Reply before = Ask({"screenshot"});
    ASSERT_EQ(before.blob.size(), 480u * 640u * 2u);
    ASSERT_EQ(at("down", 100, 200), 0);
    // Each round drags along a row of its own, ending at x = 400.
    for (int y = 200; y <= 360; y += 40) {
        SCOPED_TRACE(y);
        ASSERT_NE(pixel(before, 404, y + 4), 0);
        for (int x = 100; x <= 400; x += 20) ASSERT_EQ(at("move", x, y), 0);
        sim::control::Reply after = Ask({"screenshot"});
        ASSERT_EQ(after.blob.size(), 480u * 640u * 2u);
        EXPECT_EQ(pixel(after, 404, y + 4), 0);
    }
    ASSERT_EQ(at("up", 400, 360), 0);
}

TEST_F(ProcessTest, ASecondProcessBringsTheHiddenWindowForward) {
    auto probe = StartPanel();
    ASSERT_EQ(Ask({"tap", "10", "300"}).status, 0);
    std::string line;
    ASSERT_TRUE(probe->ReadLine(&line));  // down
    ASSERT_TRUE(probe->ReadLine(&line));
    EXPECT_EQ(line, "activate 0");
    ASSERT_TRUE(probe->ReadLine(&line));
    EXPECT_EQ(line, "hidden");
    EXPECT_EQ(Status()["windows"][0]["visible"], false);

    Child finder(DEVICE_PROBE, {}, Env("finder"));
    ASSERT_TRUE(finder.ReadLine(&line)) << finder.Err();
    EXPECT_EQ(line, "screen 480 640");
    ASSERT_TRUE(finder.ReadLine(&line));
    EXPECT_EQ(line, "window " + std::to_string(probe->Pid()));
    ASSERT_TRUE(finder.ReadLine(&line));
    // Hidden before the first call, visible before the second; raised.
    EXPECT_EQ(line, "calls 0 1 1");
    ASSERT_TRUE(finder.ReadLine(&line));
    EXPECT_EQ(line, "done");
    EXPECT_EQ(finder.Wait().code, 0);

    auto window = Status()["windows"][0];
    EXPECT_EQ(window["visible"], true);
    EXPECT_EQ(window["foreground"], true);
    ASSERT_TRUE(probe->ReadLine(&line));
    EXPECT_EQ(line, "up 10 248");
    ASSERT_TRUE(probe->ReadLine(&line));
    EXPECT_EQ(line, "activate 1");
}

TEST_F(ProcessTest, RotationReachesTheProgramAndLaterProcesses) {
    auto probe = StartPanel();
    ASSERT_EQ(Ask({"rotate"}).status, 0);
    std::string line;
    ASSERT_TRUE(probe->ReadLine(&line));
    EXPECT_EQ(line, "settingchange 3002 640 480");
    auto status = Status();
    EXPECT_EQ(status["screen"], nlohmann::json::array({640, 480}));
    EXPECT_EQ(status["windows"][0]["client"], nlohmann::json::array({0, 52, 640, 428}));
    EXPECT_EQ(Ask({"screenshot"}).text, "640 480");

    Child finder(DEVICE_PROBE, {}, Env("finder"));
    ASSERT_TRUE(finder.ReadLine(&line));
    EXPECT_EQ(line, "screen 640 480");
    finder.Wait();
}

TEST_F(ProcessTest, TheOkButtonReachesTheProgram) {
    auto probe = StartPanel();
    sim::control::Reply reply = Ask({"ok"});
    std::string line;
    ASSERT_TRUE(probe->ReadLine(&line));
    EXPECT_EQ(line, "command 1");
    EXPECT_EQ(probe->Wait().code, 11);
    (void)reply;  // the program may end before the reply goes out
}

TEST_F(ProcessTest, AKilledProgramLeavesNoWindowBehind) {
    auto probe = StartPanel();
    std::vector<HWND> windows;
    auto collect = [](HWND w, LPARAM p) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
        return TRUE;
    };
    EnumWindows(collect, reinterpret_cast<LPARAM>(&windows));
    ASSERT_EQ(windows.size(), 1u);
    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(windows[0], &pid), static_cast<DWORD>(probe->Pid()));
    EXPECT_EQ(pid, static_cast<DWORD>(probe->Pid()));
    EXPECT_TRUE(IsWindowVisible(windows[0]));

    probe->Kill();
    std::vector<HWND> after;
    EnumWindows(collect, reinterpret_cast<LPARAM>(&after));
    EXPECT_TRUE(after.empty());
    EXPECT_EQ(GetWindowThreadProcessId(windows[0], &pid), 0u);
    EXPECT_FALSE(ShowWindow(windows[0], SW_SHOW));
    // The screen's server ends after its last program, and takes its socket along.
    EXPECT_TRUE(WaitUntil([] { return sim::control::DisplayOwner() == 0; }));
    EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(home_.Run() / "screen.sock"); }));
    EXPECT_TRUE(WaitUntil([] { return sim::control::Peers().empty(); }));
}

TEST_F(ProcessTest, ProgramsStartingTogetherShareOneScreen) {
    std::vector<std::unique_ptr<Child>> probes;
    for (int i = 0; i < 4; ++i) {
        probes.push_back(std::make_unique<Child>(DEVICE_PROBE, std::vector<std::string>{}, Env()));
    }
    for (auto& probe : probes) EXPECT_TRUE(WaitUntil([&] { return Shows(probe->Pid()); }));
    auto windows = Status()["windows"];
    ASSERT_EQ(windows.size(), 4u);
    int foreground = 0;
    for (const auto& w : windows) foreground += w["foreground"] == true ? 1 : 0;
    EXPECT_EQ(foreground, 1);
    EXPECT_EQ(windows[0]["foreground"], true) << "the foreground is on top";
    // The four programs and the one server.
    EXPECT_EQ(sim::control::Peers().size(), 5u);
}

TEST_F(ProcessTest, ProgramsEndWithZeroWhenTheScreenPowersOff) {
    auto probe = StartPanel();
    Child second(DEVICE_PROBE, {}, Env());
    EXPECT_TRUE(WaitUntil([&] { return Shows(second.Pid()); }));
    // Closing the host window ends the server at once, as this kill does.
    ASSERT_EQ(::kill(sim::control::DisplayOwner(), SIGKILL), 0);
    EXPECT_EQ(probe->Wait().code, 0);
    EXPECT_EQ(second.Wait().code, 0);

    // The next program starts the device again, past the server's leftovers.
    auto next = StartPanel();
    EXPECT_EQ(Status()["windows"].size(), 1u);
}

// However a program ends, its socket goes with it: the program removes its
// own on its ways out, the server that of a killed one, and its own when it
// ends after its last program.
TEST_F(ProcessTest, NoSocketIsLeftHoweverProgramsEnd) {
    auto quits = StartPanel();
    auto killed = std::make_unique<Child>(DEVICE_PROBE, std::vector<std::string>{}, Env());
    ASSERT_TRUE(WaitUntil([&] { return Shows(killed->Pid()); }));
    auto escaped = std::make_unique<Child>(DEVICE_PROBE, std::vector<std::string>{}, Env());
    ASSERT_TRUE(WaitUntil([&] { return Shows(escaped->Pid()); }));
    auto sockets = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(home_.Run())) {
            if (entry.path().extension() == ".sock") names.push_back(entry.path().filename());
        }
        return names;
    };
    EXPECT_EQ(sockets().size(), 5u) << "three programs, the server's and the screen's";

    ASSERT_EQ(Ask({"key", "escape"}).status, 0);  // the topmost returns from WinMain
    EXPECT_EQ(escaped->Wait().code, 12);
    killed->Kill();
    ASSERT_TRUE(WaitUntil([&] {
        nlohmann::json windows = Status()["windows"];
        return windows.size() == 1 && windows[0]["foreground"] == true;
    }));
    Ask({"ok"});  // the last one returns from WinMain too
    EXPECT_EQ(quits->Wait().code, 11);
    EXPECT_TRUE(WaitUntil([] { return sim::control::DisplayOwner() == 0; }));
    EXPECT_TRUE(WaitUntil([&] { return sockets().empty(); })) << testing::PrintToString(sockets());
}

// A signal that may be caught ends a process with its sockets removed: the
// server's own, the screen's and, when the program is ended with it, the
// program's, which no server is left to remove.
TEST_F(ProcessTest, ProcessesEndedBySigtermLeaveNoSocket) {
    for (bool programToo : {false, true}) {
        SCOPED_TRACE(programToo ? "the program and the server" : "the server");
        auto probe = StartPanel();
        pid_t server = sim::control::DisplayOwner();
        ASSERT_GT(server, 0);
        if (programToo) {
            ASSERT_EQ(::kill(probe->Pid(), SIGTERM), 0);
        }
        ASSERT_EQ(::kill(server, SIGTERM), 0);
        probe->Wait();
        EXPECT_TRUE(WaitUntil([&] {
            for (const auto& entry : std::filesystem::directory_iterator(home_.Run())) {
                if (entry.path().extension() == ".sock") return false;
            }
            return true;
        }));
    }
}

// The server's memory and descriptors stay flat while programs with tray
// icons come and go, killed or ending by themselves.
TEST_F(ProcessTest, ProgramsComingAndGoingLeaveTheServerFlat) {
    auto stays = StartPanel();
    pid_t server = sim::control::DisplayOwner();
    ASSERT_NE(server, 0);
    auto footprint = [&] {
        size_t fds = 0;
        for (const auto& entry :
             std::filesystem::directory_iterator("/proc/" + std::to_string(server) + "/fd")) {
            (void)entry;
            ++fds;
        }
        std::ifstream status("/proc/" + std::to_string(server) + "/status");
        long rssKb = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0) rssKb = std::stol(line.substr(6));
        }
        return std::pair{fds, rssKb};
    };
    auto round = [&](int count) {
        std::vector<std::unique_ptr<Child>> programs;
        for (int i = 0; i < count; ++i) {
            programs.push_back(
                std::make_unique<Child>(DEVICE_PROBE, std::vector<std::string>{}, Env("tray")));
        }
        ASSERT_TRUE(
            WaitUntil([&] { return Status()["tray"].size() == static_cast<size_t>(count); }));
        for (size_t i = 0; i < programs.size(); i += 2) programs[i]->Kill();
        // The others end by themselves: Escape reaches the foreground's
        // dialog, which is one of theirs while any is left.
        for (size_t left = programs.size() / 2; left > 0; --left) {
            pid_t foreground = 0;
            ASSERT_TRUE(WaitUntil([&] {
                nlohmann::json status = Status();
                for (const auto& w : status["windows"]) {
                    if (w["foreground"] == true) foreground = w["pid"];
                }
                return foreground != 0 && foreground != stays->Pid();
            }));
            ASSERT_EQ(Ask({"key", "escape"}).status, 0);
            for (auto& program : programs) {
                if (program->Pid() == foreground) {
                    EXPECT_EQ(program->Wait().code, 12);
                }
            }
        }
        ASSERT_TRUE(WaitUntil([&] { return Status()["windows"].size() == 1u; }));
        EXPECT_TRUE(Status()["tray"].empty());
    };
    round(10);  // the server's own caches fill once
    auto before = footprint();
    for (int i = 0; i < 6; ++i) round(10);
    // The connection of the last status may still be open a moment.
    EXPECT_TRUE(WaitUntil([&] { return footprint().first <= before.first; }))
        << footprint().first << " descriptors, " << before.first << " before";
    auto after = footprint();
    if (testing_support::kResidentMemoryTells) {
        EXPECT_LT(after.second - before.second, 2048) << "kB of resident memory";
    }
}

}  // namespace
