// What mirelo says when it starts: the headless device it came up on, the
// copy it brought forward, the arguments it refuses, the window it cannot open.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "device.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// One line, ending in a command to paste: the tool's full path, and the home.
std::string Announcement(const std::string& size, const std::string& home,
                         const std::string& fullHome) {
    // The tests compare this text whole. `home` is the form shown to a person and may start with
    // "~/", while the command to paste takes `fullHome`, the unshortened path.
    return "mirelo: headless " + size + " device at " + home +
           "; stop: Ctrl+C; screenshot: MIRELO_DEVICE_HOME=" + fullHome + " " +
           ToolPath().string() + " screenshot shot.png\n";
}

// A display that no server answers on.
const char* const kDeadDisplay = ":4711";

// Runs the program with HOME either the parent of the device's home or a folder that is not there.
// For a device home of /a/b, HOME=/a must be announced as "~/b", and HOME=/nonexistent as "/a/b".
TEST(FirstStart, AHeadlessStartSaysWhereTheDeviceIsAndHowToReachIt) {
    struct Case {
        std::string screen;
        bool homeUnderHome;
    };
    for (const Case& c : {Case{"480x640", true}, Case{"240x320", false}}) {
        SCOPED_TRACE(c.screen);
        Device device;
        std::string parent = device.Home().parent_path().string();
        Env env = {{"MIRELO_DEVICE_HOME", device.Home().string()},
                   {"MIRELO_DEVICE_VIDEO", "headless"},
                   {"MIRELO_DEVICE_SCREEN", c.screen},
                   {"HOME", c.homeUnderHome ? parent : "/nonexistent"}};
        // RunCommand returns only once the program has ended, and the program runs until the "ok"
        // below, so it needs a thread of its own. The lambda holds `env` by reference, which is
        // sound because `run.get()` comes before `env` goes out of scope.
        auto run = std::async(std::launch::async,
                              [&] { return RunCommand({MireloPath().string()}, env, 20s); });
        // The block the README gives: wait, drive, end.
        EXPECT_EQ(device.Tool({"wait"}).exitCode, 0);
        // Relies on the wait above: before a window shows, the list may have no first entry to
        // look at.
        EXPECT_EQ(device.Status()["windows"][0]["visible"], true);
        // Ends the program; without it `run.get()` would block until the 20 second limit.
        device.Must({"ok"});
        RunResult mirelo = run.get();
        EXPECT_EQ(mirelo.exitCode, 0);
        std::string shown =
            c.homeUnderHome ? "~/" + device.Home().filename().string() : device.Home().string();
        EXPECT_EQ(mirelo.err, Announcement(c.screen, shown, device.Home().string()));
    }
}

// DISPLAY set, but nothing answers there: the device runs headless, and its
// one line says why before it says where.
TEST(FirstStart, ADisplayThatCannotBeReachedIsSaidInTheHeadlessLine) {
    Device device;
    // MIRELO_DEVICE_VIDEO is not set here, unlike in the other tests, so going headless is the
    // program's own choice.
    Env env = {{"MIRELO_DEVICE_HOME", device.Home().string()},
               {"DISPLAY", kDeadDisplay},
               {"WAYLAND_DISPLAY", ""},
               {"SDL_VIDEODRIVER", ""},
               {"HOME", "/nonexistent"}};
    auto run = std::async(std::launch::async,
                          [&] { return RunCommand({MireloPath().string()}, env, 20s); });
    EXPECT_EQ(device.Tool({"wait"}).exitCode, 0);
    device.Must({"ok"});
    RunResult mirelo = run.get();
    EXPECT_EQ(mirelo.exitCode, 0);
    // The reason stands between "mirelo: " and the rest of the announcement, so that prefix is cut
    // from the second part, or it would be expected twice. HOME does not contain the device, hence
    // the full path in both places.
    EXPECT_EQ(mirelo.err,
              "mirelo: no window can be opened (display '" + std::string(kDeadDisplay) +
                  "' cannot be reached); " +
                  Announcement("480x640", device.Home().string(), device.Home().string())
                      .substr(std::string("mirelo: ").size()));
}

// The first copy must show its panel before the second starts; started together, either one could
// become the copy that stays. The second then ends by itself, so RunCommand can simply wait for
// it.
TEST(FirstStart, ASecondStartSaysWhichCopyItBroughtForward) {
    Device device;
    pid_t first = device.Start();
    device.WaitForPanel();
    RunResult second = RunCommand(
        {MireloPath().string()},
        {{"MIRELO_DEVICE_HOME", device.Home().string()}, {"MIRELO_DEVICE_VIDEO", "headless"}}, 5s);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.err, "mirelo: already running (pid " + std::to_string(first) +
                              "); brought it to the front\n");
}

TEST(FirstStart, VersionHelpAndRefusedArguments) {
    Device device;
    Env env = {{"MIRELO_DEVICE_HOME", device.Home().string()}, {"MIRELO_DEVICE_VIDEO", "headless"}};
    RunResult version = RunCommand({MireloPath().string(), "--version"}, env, 5s);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("mirelo ") + MIRELO_VERSION + "\n");
    RunResult help = RunCommand({MireloPath().string(), "--help"}, env, 5s);
    EXPECT_EQ(help.exitCode, 0);
    // Searching backwards from position 0 can match only at the start, so 0 means that the text
    // begins with the usage line.
    EXPECT_EQ(help.out.rfind("usage: mirelo ", 0), 0u) << help.out;
    struct Refused {
        std::vector<std::string> args;
        std::string says;  // how the one line starts
    };
    // Where several arguments are wrong, the first surplus one is named: "--help -h more"
    // complains of "-h", not of "more".
    for (Refused r : std::vector<Refused>{
             {{"--verbose"}, "mirelo: unknown argument '--verbose'"},
             {{"profile2"}, "mirelo: unknown argument 'profile2'"},
             {{"--version", "extra"}, "mirelo: unexpected argument 'extra' after '--version'"},
             {{"--help", "-h", "more"}, "mirelo: unexpected argument '-h' after '--help'"},
         }) {
        // Taken before the program's path is put in front, while args[0] is still the argument
        // under test.
        SCOPED_TRACE(r.args[0]);
        r.args.insert(r.args.begin(), MireloPath().string());
        RunResult refused = RunCommand(r.args, env, 5s);
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err.find(r.says), 0u) << refused.err;
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1);
    }
    EXPECT_EQ(device.Status()["windows"].size(), 0u) << "a refused start showed a window";
}

// Asking for "window" rules out the headless fallback: the dead display that only adds a reason to
// the headless line elsewhere must here end the start with exit code 2.
TEST(FirstStart, AWindowThatCannotBeOpenedIsRefusedWithExitCodeTwo) {
    // No display at all; then a display that SDL cannot use.
    const Env cases[] = {
        {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}},
        {{"DISPLAY", ":99"}, {"SDL_VIDEODRIVER", "no-such-driver"}},
        {{"DISPLAY", kDeadDisplay}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}},
    };
    for (const Env& host : cases) {
        // `at` throws for a key that is not there, so each case has to set SDL_VIDEODRIVER, if
        // only to an empty string.
        SCOPED_TRACE(host.at("SDL_VIDEODRIVER"));
        Device device;
        Env env = host;
        env["MIRELO_DEVICE_HOME"] = device.Home().string();
        env["MIRELO_DEVICE_VIDEO"] = "window";
        RunResult r = RunCommand({MireloPath().string()}, env, 5s);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err.find("mirelo: MIRELO_DEVICE_VIDEO: 'window' but "), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// Nothing is ever created at the link's target, so a program that followed the link when creating
// its lock would leave a file there.
TEST(FirstStart, AScreenLockPlantedAsALinkRefusesTheStart) {
    Device device;
    std::filesystem::path run = device.Home() / "run";
    std::filesystem::create_directories(run);
    std::filesystem::permissions(run, std::filesystem::perms::owner_all);
    std::filesystem::path target = device.Home().parent_path() / "planted-target";
    std::filesystem::create_symlink(target, run / "display.lock");
    Env env = {{"MIRELO_DEVICE_HOME", device.Home().string()}, {"MIRELO_DEVICE_VIDEO", "headless"}};
    RunResult r = RunCommand({MireloPath().string()}, env, 5s);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err.find("mirelo: refused "), 0u) << r.err;
    EXPECT_NE(r.err.find("display.lock: it is a symbolic link"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // symlink_status does not follow links, so this holds only if nothing at all, not even a
    // dangling link, is at the target.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target)));
    // No panel came up either: the wait, given a limit of 1, ends with exit code 1.
    EXPECT_EQ(device.Tool({"wait", "1"}).exitCode, 1);
}

}  // namespace
}  // namespace e2e
