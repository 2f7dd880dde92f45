// From starting the real `mirelo` process, headless, to its dialog's first
// paint. The program answers the device's requests only from its message
// loop's waits, and its loop paints before it first waits, so the first
// answer to a request sent as soon as the process listens marks the moment
// the first paint is done.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "control/control.h"
#include "core/device.h"
#include "kernel/process.h"
#include "ratio.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::filesystem::path g_home;

pid_t StartMirelo() {
    std::string program =
        std::filesystem::path(sim::kernel::OwnExecutablePath()).parent_path() / "mirelo";
    std::string homeVar = "MIRELO_DEVICE_HOME=" + g_home.string();
    std::string video = "MIRELO_DEVICE_VIDEO=headless";
    char* argv[] = {program.data(), nullptr};
    char* envp[] = {homeVar.data(), video.data(), nullptr};
    // Each start announces its headless screen; the timings need no such line.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void BM_StartToFirstPaint(benchmark::State& state) {
    for (auto _ : state) {
        auto start = Clock::now();
        pid_t pid = StartMirelo();
        // Until the process listens, its socket cannot be reached.
        sim::control::Reply reply;
        auto result = sim::control::CallResult::Unreachable;
        while (result == sim::control::CallResult::Unreachable &&
               Clock::now() - start < std::chrono::seconds(5)) {
            result = sim::control::Exchange(pid, {{"status"}, {}}, &reply, 5000);
            if (result == sim::control::CallResult::Unreachable) usleep(100);
        }
        bool answered = result == sim::control::CallResult::Replied;
        auto end = Clock::now();
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        if (!answered) {
            state.SkipWithError("the program did not answer");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}
BENCHMARK(BM_StartToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    char pattern[] = "/tmp/mirelo-bench-XXXXXX";
    g_home = mkdtemp(pattern);
    sim::device::Config config;
    config.home = g_home;
    sim::device::SetForTesting(config);
    sim::kernel::StartProcess(argc, argv);
    int rc = bench::RunWithRatios(argc, argv, {});
    std::filesystem::remove_all(g_home);
    return rc;
}
