// The screen's own tests: the test's process composes and shows the screen,
// headless, as the device's server does, with the window manager's records
// of its own windows (tests/user/device_fixture.h has the recording dialog).
#pragma once

#include <unistd.h>

#include <filesystem>

#include "core/device.h"
#include "display/display_testing.h"
#include "tests/user/device_fixture.h"

namespace usertest {

class ScreenOwnerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/mirelo-screen-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        sim::device::Config config;
        config.home = home_;
        config.screenWidth = 480;
        config.screenHeight = 640;
        config.framebufferWidth = 480;
        config.video = sim::device::Video::Headless;
        sim::device::SetForTesting(config);
        sim::display::ResetForTesting();
        CurrentRecorder() = &recorder_;
    }

    void TearDown() override {
        sim::display::ResetForTesting();
        CurrentRecorder() = nullptr;
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }

    HWND CreatePanel(const std::u16string& title = u"Mirelo", DWORD style = kPanelStyle,
                     DWORD exStyle = kPanelExStyle, HWND parent = nullptr, LPARAM init = 0) {
        return CreateRecordingDialog(title, style, exStyle, parent, init);
    }

    void Pump() { sim::display::PumpUntilIdleForTesting(); }

    Watchdog watchdog_{std::chrono::seconds(20)};
    std::filesystem::path home_;
    Recorder recorder_;
};

}  // namespace usertest
