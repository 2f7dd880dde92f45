// The program and the tool on a disk with no room left: each works, or says
// in one line why it cannot, and nothing stored is lost.
#include <gtest/gtest.h>

#include "../devices/full_disk.h"
#include "device.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using testing_support::FullDisk;

int Lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(FullDisk, ARestartOnAFullDiskShowsAndIsDrivenAndKeepsTheStoredState) {
    FullDisk disk;
    if (!disk.Reason().empty()) GTEST_SKIP() << disk.Reason();
    Device device(Env{{"MIRELO_DEVICE_HOME", disk.Home().string()}});
    pid_t first = device.Start();
    device.WaitForPanel();
    device.Must({"codec-set", "000102030405060708", "12345678"});
    device.Kill(first);

    ASSERT_TRUE(disk.Fill());
    pid_t next = device.Start();
    Json status = device.WaitForPanel();
    EXPECT_EQ(status["windows"][0]["pid"], next);
    EXPECT_EQ(device.Record(), "000102030405060708");
    device.Must({"key", "escape"});
    EXPECT_EQ(device.WaitExit(next, 5s), 0);
}

TEST(FullDisk, AFreshDeviceOnAFullDiskWarnsOnceAndWorks) {
    FullDisk disk;
    if (!disk.Reason().empty()) GTEST_SKIP() << disk.Reason();
    ASSERT_TRUE(disk.Fill());
    Device device(Env{{"MIRELO_DEVICE_HOME", disk.Home().string()}});
    RunResult codec = device.Tool({"codec"});
    EXPECT_EQ(codec.exitCode, 0) << codec.err;
    EXPECT_EQ(codec.out, "record 000102050403060500 volume ffffffff\n");
    EXPECT_EQ(Lines(codec.err), 1) << codec.err;
    // A setting kept only by the tool's own process would be lost with it.
    using Args = std::vector<std::string>;
    for (const Args& change :
         {Args{"codec-set", "000102030405060708"}, Args{"fault", "wav1", "absent"}}) {
        RunResult set = device.Tool(change);
        EXPECT_EQ(set.exitCode, 1) << change[0];
        EXPECT_NE(set.err.find("mirelo-device: the wave driver's state cannot be stored in "),
                  std::string::npos)
            << set.err;
    }

    pid_t program = device.Start();
    device.WaitForPanel();
    device.Must({"key", "escape"});
    EXPECT_EQ(device.WaitExit(program, 5s), 0);
}

}  // namespace
}  // namespace e2e
