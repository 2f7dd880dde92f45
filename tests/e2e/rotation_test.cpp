// Turning the screen: the panel is rebuilt for the new orientation from the
// device's values as they are then.
#include <gtest/gtest.h>

#include "device.h"

namespace e2e {
namespace {

TEST(Rotation, ThePanelIsRebuiltFromTheDeviceForTheNewOrientation) {
    Device device;
    device.Must({"codec-set", "a1a2a3000000a60000", "00000000"});
    device.Start();
    device.WaitForPanel();

    // Another program changes the driver while Mirelo runs; the rotation
    // reads it again.
    device.Must({"codec-set", "b1b2b3010101b601b9", "00000000"});
    device.Must({"rotate"});
    Json status = device.Status();
    EXPECT_EQ(status["screen"], Json::array({640, 480}));
    EXPECT_EQ(status["windows"][0]["client"], Json::array({0, 52, 640, 428}));

    // Bass is slider 4, at (331, 365) in landscape; its top value there is 10.
    int y = 365 + 52 + 10;
    device.Must({"drag", "340", std::to_string(y), "639", std::to_string(y)});
    EXPECT_EQ(device.Record(), "b1b2b30a0101b601b9");

    // The landscape strip: x 97 is Save, x 98 is Profile 1 (nothing saved).
    device.Must({"tap", "98", std::to_string(400 + 52 + 5)});
    EXPECT_EQ(device.Status()["box"]["text"], "No profile saved in slot 1!");
    device.Must({"dismiss"});
    device.Must({"tap", "97", std::to_string(400 + 52 + 5)});
    EXPECT_EQ(device.Status()["box"]["caption"], "Save Profile");
    device.Must({"dismiss"});
}

TEST(Rotation, ManyRotationsLeaveTheProgramWorking) {
    Device device;
    pid_t pid = device.Start();
    device.WaitForPanel();
    for (int i = 0; i < 100; ++i) device.Must({"rotate"});
    EXPECT_TRUE(device.Running(pid));
    Json status = device.Status();
    EXPECT_EQ(status["screen"], Json::array({480, 640}));
    EXPECT_EQ(status["windows"][0]["visible"], true);
}

}  // namespace
}  // namespace e2e
