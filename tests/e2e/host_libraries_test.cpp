// What a process maps of the host's libraries: the window and sound libraries
// come with the host driver module, loaded only by the process that opens a
// window or the host's sound; a headless device and a call of the tool never
// map them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "device.h"

namespace e2e {
namespace {

std::string Maps(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The device's server, which holds the screen's lock once a window shows.
pid_t ScreenOwner(const Device& device) {
    int fd = open((device.Home() / "run" / "display.lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    bool asked = fcntl(fd, F_GETLK, &lock) == 0;
    close(fd);
    return asked && lock.l_type != F_UNLCK ? lock.l_pid : 0;
}

bool MapsHostLibraries(const std::string& maps) {
    return maps.find("libSDL2") != std::string::npos ||
           maps.find("mirelo-host-sdl") != std::string::npos;
}

TEST(HostLibraries, OnlyTheServerOfAShownWindowMapsThem) {
    struct Case {
        const char* name;
        Env env;
        bool serverMaps;
    };
    for (const Case& c : std::vector<Case>{
             {"headless", {{"MIRELO_DEVICE_VIDEO", "headless"}}, false},
             {"window",
              {{"MIRELO_DEVICE_VIDEO", "window"},
               {"SDL_VIDEODRIVER", "offscreen"},
               {"SDL_RENDER_DRIVER", "software"}},
              true},
         }) {
        SCOPED_TRACE(c.name);
        Device device(c.env);
        pid_t program = device.Start();
        device.WaitForPanel();
        pid_t server = ScreenOwner(device);
        ASSERT_NE(server, 0);
        ASSERT_NE(server, program);
        std::string programMaps = Maps(program);
        std::string serverMaps = Maps(server);
        // Read while both run: a listing without the C library is no listing.
        ASSERT_NE(programMaps.find("libc.so"), std::string::npos);
        ASSERT_NE(serverMaps.find("libc.so"), std::string::npos);
        EXPECT_FALSE(MapsHostLibraries(programMaps)) << programMaps;
        EXPECT_EQ(MapsHostLibraries(serverMaps), c.serverMaps) << serverMaps;
        // The sound-file and plotting libraries are the tool's alone (but
        // that the host's sound client, which SDL loads, brings libsndfile).
        for (const char* library : {"libsndfile", "libcairo"}) {
            EXPECT_EQ(programMaps.find(library), std::string::npos) << library;
            if (!c.serverMaps) {
                EXPECT_EQ(serverMaps.find(library), std::string::npos) << library;
            }
        }
    }
}

// The loader's own listing, which names every object it loads, a module
// opened later included. Beside the host's libraries, a verb that plays,
// renders or plots nothing loads no sound-file or plotting library either.
TEST(HostLibraries, NoCallOfTheToolLoadsThemNorTheSoundLibraries) {
    Device device;
    device.Start();
    device.WaitForPanel();
    for (std::vector<std::string> args : {std::vector<std::string>{"codec"},
                                          {"status"},
                                          {"screenshot", (device.Home() / "shot.png").string()},
                                          {"tap", "10", "10"}}) {
        SCOPED_TRACE(args[0]);
        args.insert(args.begin(), ToolPath().string());
        RunResult r = RunCommand(args,
                                 {{"MIRELO_DEVICE_HOME", device.Home().string()},
                                  {"MIRELO_DEVICE_VIDEO", "headless"},
                                  {"LD_DEBUG", "libs"}},
                                 std::chrono::seconds(10));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        ASSERT_NE(r.err.find("libc.so.6"), std::string::npos) << r.err;
        for (const char* library :
             {"libSDL2", "mirelo-host-sdl", "libsndfile", "libcairo", "mirelo-device-sound"}) {
            EXPECT_EQ(r.err.find(library), std::string::npos) << library << " in " << r.err;
        }
    }
}

}  // namespace
}  // namespace e2e
