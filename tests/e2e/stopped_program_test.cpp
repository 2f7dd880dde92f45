// A program stopped as a debugger stops it, beside one that goes on: the
// device's server waits for neither. The other program's box is dismissed
// and the screen answers at once; a tap on the stopped program ends by
// itself with a message naming it; once the program goes on, so does all.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "device.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kBar = 52;
constexpr auto kPrompt = 200ms;  // what a person takes for an answer at once

std::string S(int v) {
    return std::to_string(v);
}

std::string Foreground(Device& device) {
    Json status = device.Status();
    for (const auto& w : status["windows"])
        if (w["foreground"] == true) return w["title"];
    return "";
}

bool WaitFor(const std::function<bool()>& condition) {
    auto deadline = Clock::now() + 10s;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// How long one run of the tool took, and what it said.
struct Timed {
    RunResult result;
    Clock::duration took;
};
Timed TimedTool(Device& device, const std::vector<std::string>& args) {
    auto start = Clock::now();
    RunResult result = device.Tool(args, 20s);
    return Timed{result, Clock::now() - start};
}

TEST(StoppedProgram, HoldsUpNobodyElse) {
    Device device;
    pid_t mirelo = device.Start();
    device.WaitForPanel();
    pid_t probe = device.Start(DEVICE_PROBE_EXECUTABLE, {{"PROBE_MODE", "tray"}});
    ASSERT_TRUE(WaitFor([&] { return Foreground(device) == "Probe"; }));
    device.Must({"tap", "20", "300"});  // the probe hides its window; Mirelo's comes forward
    ASSERT_TRUE(WaitFor([&] { return Foreground(device) == "Mirelo"; }));
    device.Must({"tray-tap", "7"});  // the probe's box, over Mirelo's panel
    ASSERT_FALSE(device.Status()["box"].is_null());

    // An answer at once is one within a person's prompt, or, on a machine too
    // busy for that, within a few times what the same verb takes while every
    // program answers. Any wait on the stopped program takes a second or more.
    Clock::duration yardstick =
        std::max(TimedTool(device, {"status"}).took,
                 TimedTool(device, {"screenshot", (device.Home() / "shot.png").string()}).took);
    Clock::duration prompt = std::max<Clock::duration>(kPrompt, 3 * yardstick);

    ASSERT_EQ(::kill(mirelo, SIGSTOP), 0);
    for (const std::vector<std::string>& verb :
         {std::vector<std::string>{"status"},
          {"screenshot", (device.Home() / "shot.png").string()},
          {"dismiss"},
          {"status"}}) {
        Timed t = TimedTool(device, verb);
        EXPECT_EQ(t.result.exitCode, 0) << verb[0] << ": " << t.result.err;
        EXPECT_LT(t.took, prompt) << verb[0];
    }
    EXPECT_TRUE(device.Status()["box"].is_null());

    // A tap on the stopped program: the tool ends by itself, naming it.
    Timed tap = TimedTool(device, {"tap", "240", S(kBar + 200)});
    EXPECT_EQ(tap.result.exitCode, 1);
    EXPECT_EQ(tap.result.err,
              "mirelo-device: the program (pid " + S(mirelo) + ") did not answer 'tap'\n");
    EXPECT_GE(tap.took, 4s);
    EXPECT_LT(tap.took, 8s);
    Timed status = TimedTool(device, {"status"});
    EXPECT_EQ(status.result.exitCode, 0);
    EXPECT_LT(status.took, prompt) << "a program that does not answer holds up nobody";

    ASSERT_EQ(::kill(mirelo, SIGCONT), 0);
    std::string record = device.Record();
    device.Must({"drag", "30", S(407 + kBar + 10), "470", S(407 + kBar + 10)});
    EXPECT_NE(device.Record(), record) << "Mirelo is worked by the stylus again";
    device.Must({"tray-tap", "7"});
    EXPECT_FALSE(device.Status()["box"].is_null());
    device.Must({"dismiss"});
    EXPECT_TRUE(device.Running(probe));
}

}  // namespace
}  // namespace e2e
