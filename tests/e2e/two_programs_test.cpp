// Two programs on one device, Mirelo and the platform's probe: one screen
// composed from both in z-order, each worked by the stylus (which stays with
// the program it went down on), the tray icons of both in the bar, the
// foreground moving between them, keys going to the foreground's program,
// and the screen going on when the first one is killed.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "device.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr int kBar = 52;
constexpr int kMinimise = 386, kStripY = 560 + 10 + kBar;  // Mirelo's tray button
constexpr uint32_t kBarColour = 0x103C8C;                  // the bar's blue at 5-6-5
constexpr int kMireloTray = 1, kProbeTray = 7;

std::string S(int v) {
    return std::to_string(v);
}

// The smallest rectangle (left, top, right, bottom) below the bar where two
// pictures differ; empty when they do not.
std::array<int, 4> Difference(const Image& a, const Image& b) {
    std::array<int, 4> r{a.width, a.height, 0, 0};
    for (int y = kBar; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            if (a.At(x, y) == b.At(x, y)) continue;
            r = {std::min(r[0], x), std::min(r[1], y), std::max(r[2], x + 1),
                 std::max(r[3], y + 1)};
        }
    return r;
}

bool SameBelowTheBar(const Image& a, const Image& b) {
    auto r = Difference(a, b);
    return r[2] == 0;
}

class TwoPrograms : public ::testing::Test {
  protected:
    void SetUp() override {
        device.Must({"codec-set", "a1a2a3000000a60000", "00000000"});
        mirelo = device.Start();
        device.WaitForPanel();
        alone = device.Screenshot();
        probe = device.Start(DEVICE_PROBE_EXECUTABLE,
                             {{"PROBE_MODE", "tray"}, {"PROBE_LOG", log.string()}});
        ASSERT_EQ(NextLine(), "activate 1");
        ASSERT_TRUE(WaitFor([&] { return Foreground() == "Probe"; })) << device.Status().dump();
    }
    void TearDown() override { std::filesystem::remove(log); }

    // The probe's next line, waiting for it (bounded).
    std::string NextLine() {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            std::ifstream in(log);
            std::string line;
            for (size_t i = 0; std::getline(in, line); ++i) {
                if (i == read_) {
                    ++read_;
                    return line;
                }
            }
            if (std::chrono::steady_clock::now() > deadline) return "(nothing)";
            std::this_thread::sleep_for(5ms);
        }
    }

    template <typename Condition>
    bool WaitFor(Condition condition) {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    // The title of the foreground window, "" when none.
    std::string Foreground() {
        Json status = device.Status();
        for (const auto& w : status["windows"])
            if (w["foreground"] == true) return w["title"];
        return "";
    }

    std::vector<std::string> Titles() {
        std::vector<std::string> titles;
        Json status = device.Status();
        for (const auto& w : status["windows"]) titles.push_back(w["title"]);
        return titles;
    }

    std::vector<std::pair<pid_t, int>> Tray() {
        std::vector<std::pair<pid_t, int>> icons;
        Json status = device.Status();
        for (const auto& i : status["tray"]) icons.emplace_back(i["pid"], i["id"]);
        return icons;
    }

    void Tap(int x, int y) { device.Must({"tap", S(x), S(y)}); }

    Device device;
    std::filesystem::path log =
        device.Home().parent_path() / (device.Home().filename().string() + "-probe.log");
    size_t read_ = 0;
    pid_t mirelo = 0;
    pid_t probe = 0;
    Image alone;  // Mirelo's panel with nothing over it
};

TEST_F(TwoPrograms, TheScreenShowsBothInZOrderAndTheStylusReachesEach) {
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Probe", "Mirelo"}));
    EXPECT_FALSE(SameBelowTheBar(device.Screenshot(), alone)) << "the probe covers the panel";

    // A tap on the probe's window reaches the probe, not Mirelo below it.
    Tap(240, 300);
    EXPECT_EQ(NextLine(), "down 240 248");
    EXPECT_EQ(NextLine(), "up 240 248");
    EXPECT_EQ(device.Record(), "a1a2a3000000a60000");

    // A second Mirelo brings the first forward and ends; the probe loses the foreground.
    pid_t second = device.Start();
    EXPECT_EQ(device.WaitExit(second, 5s), 0);
    EXPECT_EQ(NextLine(), "activate 0");
    EXPECT_EQ(Foreground(), "Mirelo");
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Mirelo", "Probe"}));
    EXPECT_TRUE(SameBelowTheBar(device.Screenshot(), alone));

    // The probe's tray icon opens its box over Mirelo's panel.
    device.Must({"tray-tap", S(kProbeTray)});
    EXPECT_EQ(NextLine(), "tray 7 202");
    Json box = device.Status()["box"];
    ASSERT_FALSE(box.is_null());
    EXPECT_EQ(box["text"], "Probe says hello");
    EXPECT_EQ(Foreground(), "") << "the box is active";
    Image boxed = device.Screenshot();
    auto r = Difference(boxed, alone);
    ASSERT_GT(r[2], 0) << "the box is drawn";
    EXPECT_GT(r[1], kBar + 20);
    EXPECT_LT(r[3], boxed.height - 20) << "the rest is Mirelo's panel";
    EXPECT_LT(r[2] - r[0], boxed.width);

    // The stylus that went down on the box stays with its program: dragged
    // over Mirelo's volume knob, it moves nothing there.
    device.Must({"drag", S((r[0] + r[2]) / 2), S(r[1] + 10), "470", S(75 + kBar + 10)});
    EXPECT_EQ(device.Record(), "a1a2a3000000a60000");
    EXPECT_EQ(device.Volume(), "00000000");
    EXPECT_FALSE(device.Status()["box"].is_null());

    // The stylus works the box: its OK button lies at the middle of its bottom.
    Tap((r[0] + r[2]) / 2, r[3] - 34);
    EXPECT_EQ(NextLine(), "activate 1") << "closing the box gives the probe the foreground";
    EXPECT_EQ(NextLine(), "box closed");
    EXPECT_TRUE(device.Status()["box"].is_null());
    EXPECT_EQ(Foreground(), "Probe");
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Probe", "Mirelo"}));

    // The stylus works Mirelo once it is on top again.
    Tap(20, 300);  // the probe hides its window; Mirelo's comes forward
    EXPECT_EQ(NextLine(), "down 20 248");
    EXPECT_EQ(NextLine(), "activate 0");
    EXPECT_EQ(NextLine(), "hidden");
    EXPECT_TRUE(WaitFor([&] { return Foreground() == "Mirelo"; }));
    device.Must({"drag", "30", S(407 + kBar + 10), "470", S(407 + kBar + 10)});
    EXPECT_NE(device.Record(), "a1a2a3000000a60000");
}

TEST_F(TwoPrograms, BothTrayIconsAreInTheBarAndATapReachesEach) {
    Tap(20, 300);  // the probe hides its window
    EXPECT_EQ(NextLine(), "down 20 248");
    EXPECT_EQ(NextLine(), "activate 0");
    EXPECT_EQ(NextLine(), "hidden");
    EXPECT_EQ(NextLine(), "up 20 248");
    EXPECT_TRUE(WaitFor([&] { return Foreground() == "Mirelo"; }));
    Tap(kMinimise, kStripY);  // and Mirelo goes to the tray
    EXPECT_EQ(Tray(),
              (std::vector<std::pair<pid_t, int>>{{probe, kProbeTray}, {mirelo, kMireloTray}}));

    // Both icons in the bar, right to left in the order they came: 32 pixels
    // wide, 6 apart, from 8 pixels off the right edge.
    Image shot = device.Screenshot();
    for (int right : {shot.width - 8, shot.width - 8 - 38}) {
        bool drawn = false;
        for (int x = right - 32; x < right; ++x) drawn = drawn || shot.At(x, 26) != kBarColour;
        EXPECT_TRUE(drawn) << "an icon ending at x " << right;
    }

    // A stylus tap on Mirelo's icon opens Mirelo's menu; its Show brings it back.
    Tap(shot.width - 8 - 38 - 16, 26);
    Json menu = device.Status()["menu"];
    ASSERT_TRUE(menu.is_array());
    EXPECT_EQ(menu.size(), 6u);
    device.Must({"menu-pick", "Show"});
    EXPECT_TRUE(WaitFor([&] { return Foreground() == "Mirelo"; }));
    EXPECT_EQ(Tray(), (std::vector<std::pair<pid_t, int>>{{probe, kProbeTray}}));

    // A tap on the probe's icon reaches the probe.
    device.Must({"tray-tap", S(kProbeTray)});
    EXPECT_EQ(NextLine(), "tray 7 202");
    EXPECT_EQ(device.Status()["box"]["text"], "Probe says hello");
    device.Must({"dismiss"});
    EXPECT_EQ(NextLine(), "box closed");
}

// A menu whose program stops answering takes the device's taps only until
// the server closes it: the tap that waited on it fails in time, naming the
// program, and the next one reaches what lies under the stylus.
TEST_F(TwoPrograms, TheServerClosesTheMenuOfAProgramThatDoesNotAnswer) {
    auto until = [&](const std::string& wanted) {
        for (std::string line = NextLine(); line != "(nothing)"; line = NextLine()) {
            if (line == wanted) return true;
        }
        return false;
    };
    Tap(20, 300);  // the probe hides its window
    ASSERT_TRUE(until("up 20 248"));
    ASSERT_TRUE(WaitFor([&] { return Foreground() == "Mirelo"; }));
    Tap(kMinimise, kStripY);  // Mirelo goes to the tray, right of the probe's icon
    const int probeIcon = 480 - 8 - 16, mireloIcon = probeIcon - 38;
    Tap(mireloIcon, 26);  // and its icon opens its menu
    ASSERT_TRUE(device.Status()["menu"].is_array());

    ASSERT_EQ(::kill(mirelo, SIGSTOP), 0);
    RunResult waited = device.Tool({"tap", S(probeIcon), "26"}, 20s);
    EXPECT_EQ(waited.exitCode, 1);
    EXPECT_EQ(waited.err,
              "mirelo-device: the program (pid " + S(mirelo) + ") did not answer 'tap'\n");
    EXPECT_TRUE(device.Status()["menu"].is_null()) << "closed by the server";
    device.Must({"tap", S(probeIcon), "26"});
    EXPECT_TRUE(until("tray 7 202")) << "the tap reached the probe's icon under it";

    ASSERT_EQ(::kill(mirelo, SIGCONT), 0);
    device.Must({"dismiss"});
    EXPECT_TRUE(until("box closed"));
    EXPECT_TRUE(device.Running(mirelo));
    EXPECT_TRUE(WaitFor([&] { return device.Status()["menu"].is_null(); }))
        << "Mirelo closed its menu once it went on";
}

TEST_F(TwoPrograms, TheScreenGoesOnWhenTheFirstProgramIsKilled) {
    device.Kill(mirelo);
    EXPECT_TRUE(WaitFor([&] { return Titles() == std::vector<std::string>{"Probe"}; }));
    EXPECT_EQ(Foreground(), "Probe");
    EXPECT_EQ(Tray(), (std::vector<std::pair<pid_t, int>>{{probe, kProbeTray}}));
    Image shot = device.Screenshot();
    EXPECT_EQ(shot.width, 480);

    Tap(240, 100);  // high in the probe's window: its box
    EXPECT_EQ(NextLine(), "down 240 48");
    EXPECT_EQ(device.Status()["box"]["caption"], "Probe");
    device.Must({"dismiss"});
    EXPECT_TRUE(device.Status()["box"].is_null());

    EXPECT_EQ(NextLine(), "activate 0");
    EXPECT_EQ(NextLine(), "up 240 48");
    EXPECT_EQ(NextLine(), "activate 1");
    EXPECT_EQ(NextLine(), "box closed");

    // Keys go to the foreground's program: Escape cancels the probe's dialog.
    device.Must({"key", "escape"});
    EXPECT_EQ(NextLine(), "command 2");
    EXPECT_EQ(device.WaitExit(probe), 12);
}

}  // namespace
}  // namespace e2e
