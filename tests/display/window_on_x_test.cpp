// The device in a real window on an X server of the test's own, watched as a
// person sees it: what the X screen shows, the mouse through the X server's
// input, and what the device's processes cost while nobody touches it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "control/control.h"
#include "tests/control/child_process.h"
#include "tests/display/x_screen.h"

namespace {

using testing_support::Child;
using testing_support::TempHome;
using testing_support::WaitUntil;

constexpr const char* kTitle = "Mirelo device";
constexpr int kMark = 16;  // the probe's square, in screen pixels

struct Shape {
    const char* screen;
    int width;
    int height;
    int zoom;
    int bar;  // the navigation bar's height
};

class WindowOnX : public ::testing::Test {
  protected:
    void SetUp() override {
        x_ = std::make_unique<xscreen::VirtualScreen>();
        if (!x_->Ok()) GTEST_SKIP() << "no X server for the window: " << x_->Why();
    }

    // The probe's panel in a window, once the window shows its first frame.
    std::unique_ptr<Child> StartPanel(const Shape& shape) {
        auto child = std::make_unique<Child>(
            DEVICE_PROBE, std::vector<std::string>{},
            std::map<std::string, std::string>{{"MIRELO_DEVICE_HOME", home_.Path().string()},
                                               {"MIRELO_DEVICE_VIDEO", "window"},
                                               {"MIRELO_DEVICE_SCREEN", shape.screen},
                                               {"MIRELO_DEVICE_ZOOM", std::to_string(shape.zoom)},
                                               {"DISPLAY", x_->Name()},
                                               {"PROBE_MODE", "panel"}});
        std::string line;
        EXPECT_TRUE(child->ReadLine(&line)) << child->Err();
        EXPECT_TRUE(WaitUntil([&] { return (place_ = x_->Find(kTitle)).has_value(); }));
        // The bar is drawn at the top of the first frame.
        EXPECT_TRUE(WaitUntil([&] { return Shows(Screenshot(), shape); }));
        return child;
    }

    std::vector<uint16_t> Screenshot() {
        sim::control::Reply reply;
        sim::control::Call(sim::control::DisplayOwner(), sim::control::Request{{"screenshot"}, {}},
                           &reply, 20000);
        std::vector<uint16_t> pixels(reply.blob.size() / 2);
        std::memcpy(pixels.data(), reply.blob.data(), pixels.size() * 2);
        return pixels;
    }

    // Whether the window shows `screen`, each device pixel a square of
    // zoom x zoom on the X screen.
    bool Shows(const std::vector<uint16_t>& screen, const Shape& shape) {
        int z = shape.zoom;
        if (!place_ || screen.size() != static_cast<size_t>(shape.width) * shape.height) {
            return false;
        }
        std::vector<uint16_t> shown =
            x_->Read565(place_->x, place_->y, shape.width * z, shape.height * z);
        if (shown.size() != screen.size() * z * z) return false;
        for (int y = 0; y < shape.height * z; ++y) {
            for (int x = 0; x < shape.width * z; ++x) {
                if (shown[static_cast<size_t>(y) * shape.width * z + x] !=
                    screen[static_cast<size_t>(y / z) * shape.width + x / z]) {
                    return false;
                }
            }
        }
        return true;
    }

    // The X screen's point over the device's screen pixel (x, y).
    int ScreenX(int x, const Shape& shape) const { return place_->x + x * shape.zoom; }
    int ScreenY(int y, const Shape& shape) const { return place_->y + y * shape.zoom; }

    bool MarkShownAt(int x, int y, const Shape& shape) {
        int side = kMark * shape.zoom;
        std::vector<uint16_t> shown = x_->Read565(ScreenX(x, shape), ScreenY(y, shape), side, side);
        if (shown.size() != static_cast<size_t>(side) * side) return false;
        for (uint16_t p : shown) {
            if (p != 0) return false;
        }
        return true;
    }

    TempHome home_;
    std::unique_ptr<xscreen::VirtualScreen> x_;
    std::optional<xscreen::Place> place_;
};

class WindowOnXZoom : public WindowOnX, public ::testing::WithParamInterface<Shape> {};

// The mouse held down and moved in the window reaches the program as the
// stylus; what it draws reaches the X screen, magnified, and the whole
// window then shows what the device's screen holds.
TEST_P(WindowOnXZoom, AMoveDrawsOnTheXScreen) {
    const Shape& shape = GetParam();
    auto probe = StartPanel(shape);
    ASSERT_TRUE(place_);
    EXPECT_EQ(place_->width, shape.width * shape.zoom);
    EXPECT_EQ(place_->height, shape.height * shape.zoom);
    // Below the probe's places that open a box or hide its dialog.
    const int fromX = 100, fromY = 200, toX = 160, toY = 240;
    ASSERT_FALSE(MarkShownAt(toX, toY, shape));
    // A person's hand reaches the window a moment after it shows.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    x_->Move(ScreenX(fromX, shape), ScreenY(fromY, shape));
    x_->Button(true);
    x_->Move(ScreenX(toX, shape), ScreenY(toY, shape));
    // The probe may tell of its activation first.
    std::string line;
    for (int i = 0; i < 4 && line.rfind("down ", 0) != 0; ++i) {
        ASSERT_TRUE(probe->ReadLine(&line, 10000)) << probe->Err();
    }
    EXPECT_EQ(line, "down " + std::to_string(fromX) + " " + std::to_string(fromY - shape.bar));
    EXPECT_TRUE(WaitUntil([&] { return MarkShownAt(toX, toY, shape); }, 10000));
    x_->Button(false);
    EXPECT_TRUE(WaitUntil([&] { return Shows(Screenshot(), shape); }, 10000));
}

INSTANTIATE_TEST_SUITE_P(Zooms, WindowOnXZoom,
                         ::testing::Values(Shape{"480x640", 480, 640, 1, 52},
                                           Shape{"320x320", 320, 320, 2, 26}),
                         [](const auto& info) { return "Zoom" + std::to_string(info.param.zoom); });

// A device nobody touches sleeps: neither its program nor its server wakes
// (a wait that came back every few milliseconds to look at the window would
// wake hundreds of times), and together they spend no more than a moment of
// CPU.
TEST_F(WindowOnX, AnIdleDeviceInAWindowMakesNoWakeUps) {
    auto probe = StartPanel(Shape{"480x640", 480, 640, 1, 52});
    pid_t server = sim::control::DisplayOwner();
    ASSERT_GT(server, 0);
    // The first frames' exposure and presents settle first.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    long long wakeUps = xscreen::WakeUps(server) + xscreen::WakeUps(probe->Pid());
    long long cpu = xscreen::CpuNs(server) + xscreen::CpuNs(probe->Pid());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_LE(xscreen::WakeUps(server) + xscreen::WakeUps(probe->Pid()) - wakeUps, 3);
    EXPECT_LE(xscreen::CpuNs(server) + xscreen::CpuNs(probe->Pid()) - cpu, 2'000'000);
}

// The X server going away (the person's session ended) powers the device
// off: its server ends instead of waiting on the lost connection, and so
// does the program.
TEST_F(WindowOnX, ADeviceWhoseXServerGoesEnds) {
    auto probe = StartPanel(Shape{"480x640", 480, 640, 1, 52});
    pid_t server = sim::control::DisplayOwner();
    ASSERT_GT(server, 0);
    x_->Stop();
    EXPECT_TRUE(probe->Wait(10000).exited) << probe->Err();
    bool ended = WaitUntil([&] { return ::kill(server, 0) != 0; }, 5000);
    EXPECT_TRUE(ended) << "the device's server (pid " << server << ") still runs";
    if (!ended) ::kill(server, SIGKILL);
}

}  // namespace
