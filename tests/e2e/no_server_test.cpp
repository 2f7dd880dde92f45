// A program that can neither reach nor start its device's server: only the
// server shows the screen, so the program ends at once with one line on
// standard error that says why and where, never running unseen.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "device.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Runs the program on `home`; it must end with exit code 1 and one line
// naming the server's socket in that home.
void ExpectRefusedStart(const std::filesystem::path& home) {
    Env env{{"MIRELO_DEVICE_HOME", home.string()}, {"MIRELO_DEVICE_VIDEO", "headless"}};
    RunResult run = RunCommand({MireloPath().string()}, env, 10s);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    std::string socket = (home / "run" / "screen.sock").string();
    EXPECT_NE(run.err.find("mirelo: the device's server can be neither reached nor started at " +
                           socket + ": "),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
}

TEST(NoServer, AFolderWhereTheSocketGoesEndsTheProgramWithOneLine) {
    Device device;
    std::filesystem::create_directories(device.Home() / "run" / "screen.sock" / "kept");
    std::filesystem::permissions(device.Home() / "run", std::filesystem::perms::owner_all);
    ExpectRefusedStart(device.Home());
    // Nothing was started: the folder is as it was, and no program or server listens.
    EXPECT_TRUE(std::filesystem::is_directory(device.Home() / "run" / "screen.sock" / "kept"));
    RunResult status = device.Tool({"status"});
    EXPECT_EQ(status.out.find("\"pid\""), std::string::npos) << status.out;
}

// A file system with inodes for what the device made on its first run and
// none left for the server's socket.
TEST(NoServer, AHomeOutOfInodesEndsTheProgramWithOneLine) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    char pattern[] = "/tmp/mirelo-inodes-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    std::filesystem::path mountPoint = pattern;
    if (::mount("tmpfs", pattern, "tmpfs", 0, "size=4m,nr_inodes=400,mode=0700") != 0) {
        int error = errno;
        ::rmdir(pattern);
        GTEST_SKIP() << "cannot mount a small file system: " << std::strerror(error);
    }
    struct Unmount {
        std::string at;
        ~Unmount() {
            ::umount2(at.c_str(), MNT_DETACH);
            ::rmdir(at.c_str());
        }
    } unmount{pattern};
    std::filesystem::path home = mountPoint / "home";
    std::filesystem::create_directory(home);
    std::filesystem::permissions(home, std::filesystem::perms::owner_all);
    {
        Device device(Env{{"MIRELO_DEVICE_HOME", home.string()}});
        pid_t first = device.Start();
        device.WaitForPanel();
        device.Must({"key", "escape"});
        ASSERT_EQ(device.WaitExit(first, 10s), 0);
    }
    // The server ends after its last program, and takes its socket with it.
    for (int waited = 0; std::filesystem::exists(home / "run" / "screen.sock"); ++waited) {
        ASSERT_LT(waited, 1000) << "the server outlived its last program";
        ::usleep(10000);
    }
    std::filesystem::create_directory(mountPoint / "filler");
    for (int i = 0;; ++i) {
        std::ofstream file(mountPoint / "filler" / std::to_string(i));
        if (!file) break;
        ASSERT_LT(i, 1000) << "the file system never ran out of inodes";
    }
    ExpectRefusedStart(home);
}

}  // namespace
}  // namespace e2e
