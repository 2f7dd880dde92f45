// Starting Mirelo: one copy per device, the scale chosen from the frame
// buffer, and the ways it ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "device.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Goes by the title in the snapshot it is given and does not ask the device again, so the count
// and other checks on the same status speak of one moment.
int CountPanels(const Json& status) {
    int n = 0;
    for (const auto& w : status["windows"])
        if (w["title"] == "Mirelo") ++n;
    return n;
}

// Returns a pointer into the given status, or nullptr when no window carries the title. The Json
// must outlive the pointer, which is why callers hold the status in a variable instead of passing
// device.Status() directly.
const Json* Panel(const Json& status) {
    for (const auto& w : status["windows"])
        if (w["title"] == "Mirelo") return &w;
    return nullptr;
}

// A second start brings the first copy forward and ends; having ended, it
// leaves the first still marked as running, so a third start does the same.
TEST(Startup, SecondStartBringsTheFirstForwardAndEnds) {
    Device device;
    pid_t first = device.Start();
    device.WaitForPanel();

    for (const char* start : {"second", "third"}) {
        SCOPED_TRACE(start);
        pid_t next = device.Start();
        EXPECT_EQ(device.WaitExit(next), 0);

        Json status = device.Status();
        EXPECT_EQ(CountPanels(status), 1);
        const Json* panel = Panel(status);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ((*panel)["pid"], first);
        EXPECT_EQ((*panel)["visible"], true);
        EXPECT_EQ((*panel)["foreground"], true);
    }
    EXPECT_TRUE(device.Running(first));
}

// When the device cannot make the mutex, the start has no other copy to
// look for and runs.
TEST(Startup, AStartWhoseMutexCannotBeMadeRuns) {
    Device device;
    // The lock that the device makes every named mutex under, made impossible
    // to take.
    std::filesystem::path run = device.Home() / "run";
    std::filesystem::create_directories(run);
    std::filesystem::permissions(run, std::filesystem::perms::owner_all);
    std::filesystem::create_directory(run / "mutex.guard");

    pid_t pid = device.Start();
    Json status = device.WaitForPanel();
    const Json* panel = Panel(status);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ((*panel)["pid"], pid);
    device.Must({"ok"});
    EXPECT_EQ(device.WaitExit(pid), 0);
}

TEST(Startup, CopyAtAnotherPathEndsAndChangesNothing) {
    Device device;
    device.Start();
    device.WaitForPanel();
    Json before = device.Status();
    Image screenBefore = device.Screenshot();

    std::filesystem::path other =
        device.Home().parent_path() / (device.Home().filename().string() + "-copy");
    std::filesystem::create_directories(other);
    // The skins go along with the program: without a skin beside it the start could end through
    // the error box, and exit code 0 would say nothing about the copy already running.
    for (const char* name : {"mirelo", "skin.jpg", "skin_l.jpg"})
        std::filesystem::copy_file(MireloPath().parent_path() / name, other / name,
                                   std::filesystem::copy_options::overwrite_existing);
    pid_t copy = device.Start(other / "mirelo");
    EXPECT_EQ(device.WaitExit(copy), 0);

    // The whole status is compared, so a change of foreground, window order or tray fails here
    // even when the pixels stay the same.
    EXPECT_EQ(device.Status(), before);
    EXPECT_EQ(device.Screenshot().rgb, screenBefore.rgb);
    std::filesystem::remove_all(other);
}

TEST(Startup, OfTwoStartsAtTheSameMomentExactlyOneRuns) {
    Device device;
    pid_t a = device.Start();
    // Nothing is waited for between the two starts, so either process may win; the checks below do
    // not say which.
    pid_t b = device.Start();
    device.WaitForPanel();

    // The one that found the other's mutex ends by itself.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    // Stops as soon as either process is gone, or after 20 seconds if both stay.
    while (device.Running(a) && device.Running(b) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    // Unequal means that one runs and the other does not: both still running (true, true) and both
    // ended (false, false) fail alike.
    EXPECT_NE(device.Running(a), device.Running(b));
    EXPECT_EQ(CountPanels(device.Status()), 1);
}

TEST(Startup, AfterTheRunningCopyIsKilledANewStartRuns) {
    Device device;
    pid_t first = device.Start();
    device.WaitForPanel();
    device.Kill(first);

    pid_t next = device.Start();
    Json status = device.WaitForPanel();
    // The pid tells the new panel from a window left over from the killed process.
    EXPECT_EQ((*Panel(status))["pid"], next);
}

// How the caption's "ok" and the Escape key end the program.
TEST(Startup, OkAndEscapeEndTheProgramWithExitCodeZero) {
    for (const std::vector<std::string>& input :
         {std::vector<std::string>{"ok"}, std::vector<std::string>{"key", "escape"}}) {
        SCOPED_TRACE(input[0]);
        // A fresh device for each input, since the program of the round before has ended.
        Device device;
        pid_t pid = device.Start();
        device.WaitForPanel();
        device.Must(input);
        EXPECT_EQ(device.WaitExit(pid), 0);
        EXPECT_EQ(CountPanels(device.Status()), 0);
    }
}

// True when the panel's right half, which only a full-size panel reaches, is
// one flat colour.
bool RightHalfIsBlank(const Image& shot, int top) {
    // On a 480-pixel screen a panel at half size ends at x 240, so x 250 lies just past it. Every
    // third pixel is compared with this first one, and one difference is enough to say the half is
    // not blank.
    uint32_t first = shot.At(250, top + 10);
    for (int y = top + 10; y < top + 280; y += 3)
        for (int x = 250; x < 470; x += 3)
            if (shot.At(x, y) != first) return false;
    return true;
}

TEST(Startup, TheFrameBufferWidthChoosesTheScale) {
    struct Case {
        const char* framebuffer;
        bool halved;
    };
    // 480 and 479 stand on either side of the limit; with "refuse" in place of a number the halved
    // panel is expected too.
    for (const Case& c : {Case{"480", false}, Case{"479", true}, Case{"refuse", true}}) {
        SCOPED_TRACE(c.framebuffer);
        Device device(Env{{"MIRELO_DEVICE_FRAMEBUFFER", c.framebuffer}});
        device.Start();
        Json status = device.WaitForPanel();
        // The screenshot takes in the bar above the panel, so the rows to sample are counted from
        // the top of the client area.
        int top = (*Panel(status))["client"][1];
        EXPECT_EQ(RightHalfIsBlank(device.Screenshot(), top), c.halved);
    }
}

// A skin that is missing or cannot be decoded: one box, no panel, no access
// to the driver, exit code 0 once the box is dismissed.
TEST(Startup, ASkinThatCannotBeLoadedShowsOneBoxAndNoPanel) {
    for (bool present : {false, true}) {
        SCOPED_TRACE(present ? "undecodable skin" : "missing skin");
        Device device;
        std::filesystem::path bare =
            device.Home().parent_path() / (device.Home().filename().string() + "-bare");
        std::filesystem::create_directories(bare);
        // Only the program is copied, so the directory holds no skin unless the next line writes
        // one.
        std::filesystem::copy_file(MireloPath(), bare / "mirelo");
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before the program starts.
        if (present) std::ofstream(bare / "skin.jpg") << "\xff\xd8\xff\xe0 not really a picture";
        // Nine different bytes, so that a value written to the wrong place or replaced shows when
        // the record is read back at the end.
        device.Must({"codec-set", "000102030405060708", "12345678"});

        pid_t pid = device.Start(bare / "mirelo");
        Json status;
        auto deadline = std::chrono::steady_clock::now() + 20s;
        // Polls for the box with a time limit; WaitForPanel is no use here, as no panel is to
        // come.
        do {
            status = device.Status();
            if (!status["box"].is_null()) break;
            std::this_thread::sleep_for(10ms);
        } while (std::chrono::steady_clock::now() < deadline);
        ASSERT_FALSE(status["box"].is_null());
        EXPECT_EQ(status["box"]["caption"], "Error");
        EXPECT_EQ(status["box"]["text"], "Couldn't open skin.bmp!");
        EXPECT_EQ(CountPanels(status), 0);

        device.Must({"dismiss"});
        EXPECT_EQ(device.WaitExit(pid), 0);
        EXPECT_EQ(device.Record(), "000102030405060708");
        EXPECT_EQ(device.Volume(), "12345678");
        std::filesystem::remove_all(bare);
    }
}

TEST(Startup, ABadDeviceSettingIsRefusedWithExitCodeTwo) {
    for (const char* variable :
         {"MIRELO_DEVICE_SCREEN", "MIRELO_DEVICE_FRAMEBUFFER", "MIRELO_DEVICE_VIDEO",
          "MIRELO_DEVICE_ZOOM", "MIRELO_DEVICE_AUDIO"}) {
        SCOPED_TRACE(variable);
        Device device;
        // Run directly, not through device.Start, because the test needs the error output as well
        // as the exit code.
        RunResult r =
            RunCommand({MireloPath().string()},
                       {{"MIRELO_DEVICE_HOME", device.Home().string()}, {variable, "bogus"}}, 20s);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(variable), std::string::npos) << r.err;
    }
}

// A home that other users may write in, as /tmp is, is refused by the
// program and the tool alike before anything is made in it, and keeps its mode.
TEST(Startup, AHomeOtherUsersCanWriteIsRefusedAndKeepsItsMode) {
    Device device;
    std::filesystem::path shared =
        device.Home().parent_path() / (device.Home().filename().string() + "-shared");
    std::filesystem::create_directory(shared);
    const auto sharedMode = std::filesystem::perms::all | std::filesystem::perms::sticky_bit;
    // Set in a step of its own, because the process's umask cuts down the mode a new directory is
    // created with.
    std::filesystem::permissions(shared, sharedMode);
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{MireloPath().string()},
          std::vector<std::string>{ToolPath().string(), "status"}}) {
        SCOPED_TRACE(command[0]);
        RunResult r = RunCommand(command, {{"MIRELO_DEVICE_HOME", shared.string()}}, 20s);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("MIRELO_DEVICE_HOME: " + shared.string() + " can be written"),
                  std::string::npos)
            << r.err;
        // One newline means one line of message, so a second complaint after the refusal would
        // fail.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(std::filesystem::status(shared).permissions(), sharedMode);
    EXPECT_TRUE(std::filesystem::is_empty(shared));
    std::filesystem::remove_all(shared);
}

}  // namespace
}  // namespace e2e
