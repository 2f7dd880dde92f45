// The device's server killed under a drag, and a screen lock that another
// process keeps: the tool and the program each end with one line that says
// what happened, never with success and never hanging.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "device.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

int Lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// The process holding the screen's lock, as the kernel names it.
pid_t ScreenHolder(const Device& device) {
    int fd = ::open((device.Home() / "run" / "display.lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    pid_t holder = ::fcntl(fd, F_GETLK, &range) == 0 && range.l_type != F_UNLCK ? range.l_pid : 0;
    ::close(fd);
    return holder;
}

TEST(ServerGone, ADragWhoseServerIsKilledFailsWithAMessage) {
    Device device;
    device.Start();
    device.WaitForPanel();
    pid_t server = ScreenHolder(device);
    ASSERT_GT(server, 0);
    RunResult drag;
    std::thread run([&] {
        drag = device.Tool({"drag", "100", "300", "300", "500", "10000"}, 20s);
    });
    // Well into its ten thousand steps, each a round trip to the server.
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(::kill(server, SIGKILL), 0);
    run.join();
    EXPECT_EQ(drag.exitCode, 1) << drag.err;
    EXPECT_NE(drag.err.find("server ended before answering"), std::string::npos) << drag.err;
    EXPECT_EQ(Lines(drag.err), 1) << drag.err;
}

TEST(ServerGone, AScreenLockThatAnotherProcessKeepsIsNamed) {
    Device device;
    std::filesystem::create_directories(device.Home() / "run");
    std::filesystem::permissions(device.Home() / "run", std::filesystem::perms::owner_all);
    int lock = ::open((device.Home() / "run" / "display.lock").c_str(),
                      O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    // Held by a child, as another process of the user would hold it.
    pid_t keeper = ::fork();
    ASSERT_GE(keeper, 0);
    if (keeper == 0) {
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        if (::fcntl(lock, F_SETLK, &range) != 0) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    while (ScreenHolder(device) != keeper) std::this_thread::sleep_for(5ms);
    auto start = std::chrono::steady_clock::now();
    RunResult run = RunCommand(
        {MireloPath().string()},
        {{"MIRELO_DEVICE_HOME", device.Home().string()}, {"MIRELO_DEVICE_VIDEO", "headless"}}, 15s);
    auto took = std::chrono::steady_clock::now() - start;
    ::kill(keeper, SIGKILL);
    ::waitpid(keeper, nullptr, 0);
    ::close(lock);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("display.lock: held by process " + std::to_string(keeper)),
              std::string::npos)
        << run.err;
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    EXPECT_LT(took, 10s);
}

// The registry's lock, kept by another process without writing: a write
// gives up after a while, naming the lock, instead of hanging; once the lock
// is let go, it goes through.
TEST(ServerGone, ARegistryLockThatAnotherProcessKeepsIsNamed) {
    Device device;
    device.Must({"reg"});  // the registry's folder and lock are made
    std::filesystem::path lockFile = device.Home() / "registry" / "HKCU.lock";
    std::filesystem::path file = device.Home() / "value.reg";
    {
        std::ofstream out(file);
        out << "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Held]\n"
               "\"v\"=dword:00000007\n";
    }
    int lock = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0) << lockFile;
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    auto start = std::chrono::steady_clock::now();
    RunResult import = device.Tool({"reg-import", file.string()}, 15s);
    auto took = std::chrono::steady_clock::now() - start;
    ::close(lock);
    EXPECT_EQ(import.exitCode, 1) << import.err;
    EXPECT_NE(import.err.find("HKCU.lock is held by another process"), std::string::npos)
        << import.err;
    EXPECT_EQ(Lines(import.err), 1) << import.err;
    EXPECT_LT(took, 10s);
    EXPECT_EQ(device.Tool({"reg-import", file.string()}).exitCode, 0) << "once it is let go";
}

}  // namespace
}  // namespace e2e
