// The stylus at the screen's edges: a drag that would leave the screen is
// refused whole, and the knob it held keeps its value.
#include <gtest/gtest.h>

#include "device.h"

namespace e2e {
namespace {

TEST(ScreenEdge, ADragOffTheScreenIsRefusedAndMovesNoKnob) {
    Device device;
    device.Must({"codec-set", "a1a2a3050505a60500", "12341234"});
    device.Start();
    device.WaitForPanel();

    // Bass is slider 4, its row at y 469 in portrait: pulled past the left
    // edge, it once read x as 65535 and jumped to its top value.
    RunResult off = device.Tool({"drag", "30", "469", "-1", "469"});
    EXPECT_EQ(off.exitCode, 2);
    EXPECT_NE(off.err.find("480x640"), std::string::npos) << off.err;
    EXPECT_EQ(device.Record(), "a1a2a3050505a60500");
    EXPECT_EQ(device.Volume(), "12341234");

    // To the edge itself is on the screen: the bottom value.
    device.Must({"drag", "30", "469", "0", "469"});
    EXPECT_EQ(device.Record(), "a1a2a3000505a60500");

    // Turned, the screen is 640 wide and 480 high.
    device.Must({"rotate"});
    RunResult turned = device.Tool({"tap", "100", "600"});
    EXPECT_EQ(turned.exitCode, 2);
    EXPECT_NE(turned.err.find("640x480"), std::string::npos) << turned.err;
    EXPECT_EQ(device.Status()["box"], nullptr);
}

}  // namespace
}  // namespace e2e
