// From starting the real `mirelo` process, headless, until the device's
// screen lists its dialog as shown, against the bare start of a program
// linked to the same libraries that shows nothing, until its first answer,
// and against a whole process linked to nothing. A call of the tool
// (`mirelo-device codec`, start to exit) is measured against the same.
// A program answers requests and hands its windows to the screen only from
// its message loop's waits, and its loop paints before it first waits, so a
// dialog that the screen lists as shown has had its first paint.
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
#include "headless_program.h"
#include "kernel/process.h"
#include "ratio.h"

namespace {

using Clock = std::chrono::steady_clock;

std::filesystem::path g_home;

bool Answers(pid_t pid) {
    sim::control::Reply reply;
    return sim::control::Exchange(pid, {{"ping"}, {}}, &reply, 5000) ==
           sim::control::CallResult::Replied;
}

// Starts the program and waits until `ready` says so; the time it took.
void TimeStart(benchmark::State& state, const char* program, bool (*ready)(pid_t)) {
    for (auto _ : state) {
        auto start = Clock::now();
        pid_t pid = bench::StartHeadless(g_home, program);
        bool done = false;
        while (!(done = ready(pid)) && Clock::now() - start < std::chrono::seconds(5)) {
            usleep(100);
        }
        auto end = Clock::now();
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        // The next start finds a device with nothing running, a screen's
        // server included.
        while (!sim::control::Peers().empty() && Clock::now() - end < std::chrono::seconds(2)) {
            usleep(100);
        }
        if (!done) {
            state.SkipWithError("the program did not get ready");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

// Starts the program and waits for it to end; the time it took.
void TimeRun(benchmark::State& state, const char* program, const char* argument) {
    for (auto _ : state) {
        auto start = Clock::now();
        pid_t pid = bench::StartHeadless(g_home, program, argument);
        int status = 0;
        bool ended = pid > 0 && waitpid(pid, &status, 0) == pid;
        auto end = Clock::now();
        if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the program did not end well");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

void BM_StartToFirstPaint(benchmark::State& state) {
    TimeStart(state, "mirelo", bench::ShowsWindowOf);
}
BENCHMARK(BM_StartToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BareStart(benchmark::State& state) {
    TimeStart(state, "startup_bare_program", Answers);
}
BENCHMARK(BM_BareStart)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LinkedToNothing(benchmark::State& state) {
    TimeRun(state, "startup_linked_to_nothing", nullptr);
}
BENCHMARK(BM_LinkedToNothing)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ToolCodec(benchmark::State& state) {
    TimeRun(state, "mirelo-device", "codec");
}
BENCHMARK(BM_ToolCodec)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    g_home = bench::JoinFreshDevice(argc, argv);
    int rc = bench::RunWithRatios(
        argc, argv,
        {{"BM_StartToFirstPaint", "BM_BareStart", "start to first paint / bare start", 4.0},
         {"BM_StartToFirstPaint", "BM_LinkedToNothing",
          "start to first paint / a process linked to nothing", 10.0},
         {"BM_ToolCodec", "BM_LinkedToNothing", "mirelo-device codec / a process linked to nothing",
          3.0}});
    std::filesystem::remove_all(g_home);
    return rc;
}
