// Programs the benchmarks start: built beside the benchmark, on a headless
// device of the benchmark's own, holding none of the benchmark's streams.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/types.h>

#include <filesystem>
#include <string>

#include "control/control.h"
#include "core/device.h"
#include "kernel/process.h"

namespace bench {

// A fresh device home for a benchmark that starts programs, which this
// process joins as a process of the device (to ask the screen about them).
inline std::filesystem::path JoinFreshDevice(int argc, char** argv) {
    char pattern[] = "/tmp/mirelo-bench-XXXXXX";
    std::filesystem::path home = mkdtemp(pattern);
    sim::device::Config config;
    config.home = home;
    sim::device::SetForTesting(config);
    sim::kernel::StartProcess(argc, argv);
    return home;
}

// Starts the program `name` on the device at `home`, with `argument` when
// one is given, its screen headless or, with `display` given, in a window on
// that X display.
inline pid_t StartOnDevice(const std::filesystem::path& home, const char* name,
                           const char* argument, const char* display) {
    std::string program =
        std::filesystem::path(sim::kernel::OwnExecutablePath()).parent_path() / name;
    std::string homeVar = "MIRELO_DEVICE_HOME=" + home.string();
    std::string video = display ? "MIRELO_DEVICE_VIDEO=window" : "MIRELO_DEVICE_VIDEO=headless";
    std::string displayVar = std::string("DISPLAY=") + (display ? display : "");
    std::string word = argument ? argument : "";
    char* argv[] = {program.data(), argument ? word.data() : nullptr, nullptr};
    char* envp[] = {homeVar.data(), video.data(), display ? displayVar.data() : nullptr, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

inline pid_t StartHeadless(const std::filesystem::path& home, const char* name,
                           const char* argument = nullptr) {
    return StartOnDevice(home, name, argument, nullptr);
}

// Whether the device's screen lists a shown window of the process.
inline bool ShowsWindowOf(pid_t pid) {
    pid_t screen = sim::control::DisplayOwner();
    sim::control::Reply reply;
    if (screen == 0 || !sim::control::Call(screen, {{"status"}, {}}, &reply, 5000)) return false;
    std::string mark = "{\"pid\":" + std::to_string(pid) + ",";
    size_t at = reply.text.find(mark);
    size_t visible = at == std::string::npos ? at : reply.text.find("\"visible\":", at);
    return visible != std::string::npos && reply.text.compare(visible, 14, "\"visible\":true") == 0;
}

}  // namespace bench
