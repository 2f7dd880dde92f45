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

constexpr int kWindowsEach = 64;

bench::HeadlessDevice g_one;
bench::HeadlessDevice g_hundred;

bool Prepare(bench::HeadlessDevice& device, int programs) {
    bench::MakeHome(device);
    std::string windows = "WINDOW_PROGRAM_WINDOWS=" + std::to_string(kWindowsEach);
    for (int i = 0; i < programs; ++i) {
        if (!bench::StartShown(device, "window_program", windows.c_str())) return false;
    }
    return true;
}

// One run of the tool's status, its output thrown away; false unless it
// ended with 0.
bool Status(const bench::HeadlessDevice& device) {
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

void RunStatus(benchmark::State& state, const bench::HeadlessDevice& device) {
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
        bench::Finish(g_one);
        bench::Finish(g_hundred);
        return 1;
    }
    int rc = bench::RunWithRatios(
        argc, argv,
        {{"BM_StatusWithAHundredPrograms", "BM_StatusWithOneProgram",
          "mirelo-device status, 100 programs of 64 windows / one such program", 2}});
    bench::Finish(g_one);
    bench::Finish(g_hundred);
    return rc;
}
