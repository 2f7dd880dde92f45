// `mirelo-device status` as a person runs it, on a device of a hundred
// programs with 64 top-level windows each against a device of one such
// program: the server answers from what the programs published, its list
// built again only when it changed, so the crowded device costs the tool
// little more than the lone one.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/device.h"
#include "headless_program.h"
#include "kernel/process.h"
#include "ratio.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWindowsEach = 64;

struct Device {
    std::filesystem::path home;
    std::vector<pid_t> programs;
};

Device g_one;
Device g_hundred;

void UseHome(const Device& device) {
    sim::device::Config config;
    config.home = device.home;
    sim::device::SetForTesting(config);
}

bool Prepare(Device& device, int programs) {
    char pattern[] = "/tmp/mirelo-bench-XXXXXX";
    device.home = mkdtemp(pattern);
    UseHome(device);
    std::string windows = "WINDOW_PROGRAM_WINDOWS=" + std::to_string(kWindowsEach);
    for (int i = 0; i < programs; ++i) {
        pid_t pid = bench::StartHeadless(device.home, "window_program", nullptr, windows.c_str());
        device.programs.push_back(pid);
        auto start = Clock::now();
        while (!bench::ShowsWindowOf(pid)) {
            if (Clock::now() - start > std::chrono::seconds(10)) return false;
            usleep(1000);
        }
    }
    return true;
}

void Finish(Device& device) {
    for (pid_t pid : device.programs) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    UseHome(device);
    auto start = Clock::now();
    while (!sim::control::Peers().empty() && Clock::now() - start < std::chrono::seconds(2)) {
        usleep(1000);
    }
    std::error_code ec;
    std::filesystem::remove_all(device.home, ec);
}

// One run of the tool's status, its output thrown away; false unless it
// ended with 0.
bool Status(const Device& device) {
    std::string tool =
        std::filesystem::path(sim::kernel::OwnExecutablePath()).parent_path() / "mirelo-device";
    std::string home = "MIRELO_DEVICE_HOME=" + device.home.string();
    std::string verb = "status";
    char* argv[] = {tool.data(), verb.data(), nullptr};
    char* envp[] = {home.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

void RunStatus(benchmark::State& state, const Device& device) {
    for (auto _ : state) {
        if (!Status(device)) {
            state.SkipWithError("status failed");
            break;
        }
    }
}

void BM_StatusWithAHundredPrograms(benchmark::State& state) {
    RunStatus(state, g_hundred);
}
BENCHMARK(BM_StatusWithAHundredPrograms)->Unit(benchmark::kMillisecond);

void BM_StatusWithOneProgram(benchmark::State& state) {
    RunStatus(state, g_one);
}
BENCHMARK(BM_StatusWithOneProgram)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!Prepare(g_one, 1) || !Prepare(g_hundred, 100)) {
        std::fprintf(stderr, "bench_status: the devices did not come up\n");
        Finish(g_one);
        Finish(g_hundred);
        return 1;
    }
    int rc = bench::RunWithRatios(
        argc, argv,
        {{"BM_StatusWithAHundredPrograms", "BM_StatusWithOneProgram",
          "mirelo-device status, 100 programs of 64 windows / one such program", 2}});
    Finish(g_one);
    Finish(g_hundred);
    return rc;
}
