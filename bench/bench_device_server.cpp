// The device's server with real programs on it, driven as mirelo-device
// drives it, over one kept-open connection:
// - one drag step end to end (the tool's request, the server, Mirelo's
//   handling and drawing, its report back, the reply) against two round
//   trips on a kept-open Unix socket pair with a thread echoing;
// - a stylus tap and a status on a device with twenty programs against the
//   same on a device with Mirelo alone: the server asks no program anything
//   before it answers, so the others cost next to nothing.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "control/control.h"
#include "core/device.h"
#include "headless_program.h"
#include "kernel/process.h"
#include "ratio.h"

namespace {

constexpr int kKnobRow = 417 + 52;  // the bass knob's strip on the screen

struct Device : bench::HeadlessDevice {
    sim::control::Channel server;
};

Device g_alone;   // Mirelo alone
Device g_twenty;  // nineteen other programs with a window each, Mirelo on top

bool Prepare(Device& device, int others) {
    bench::MakeHome(device);
    for (int i = 0; i < others; ++i) {
        if (!bench::StartShown(device, "window_program")) return false;
    }
    return bench::StartShown(device, "mirelo") && device.server.Open(sim::control::DisplayOwner());
}

bool Give(Device& device, std::vector<std::string> words) {
    // The channel is made again, on its device, once it has been idle.
    bench::UseHome(device);
    sim::control::Reply reply;
    return device.server.Exchange({std::move(words), {}}, &reply, 5000) ==
               sim::control::CallResult::Replied &&
           reply.status == 0;
}

void BM_DragStepEndToEnd(benchmark::State& state) {
    if (!Give(g_alone, {"down", "100", std::to_string(kKnobRow)})) state.SkipWithError("down");
    int x = 100;
    for (auto _ : state) {
        x = x == 100 ? 300 : 100;
        if (!Give(g_alone, {"move", std::to_string(x), std::to_string(kKnobRow)})) {
            state.SkipWithError("the move was not answered");
            break;
        }
    }
    Give(g_alone, {"up", std::to_string(x), std::to_string(kKnobRow)});
}
BENCHMARK(BM_DragStepEndToEnd);

// A request and its answer, twice, on a connection kept open to a thread.
void BM_TwoRoundTripsOnAKeptOpenSocket(benchmark::State& state) {
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    std::thread echo([fd = fds[1]] {
        char buffer[64];
        for (;;) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0 || write(fd, buffer, static_cast<size_t>(n)) != n) return;
        }
    });
    char message[32] = "move 300 469";
    for (auto _ : state) {
        for (int trip = 0; trip < 2; ++trip) {
            if (write(fds[0], message, sizeof message) != sizeof message) break;
            size_t got = 0;
            while (got < sizeof message) {
                ssize_t n = read(fds[0], message + got, sizeof message - got);
                if (n <= 0) break;
                got += static_cast<size_t>(n);
            }
        }
    }
    close(fds[0]);
    echo.join();
    close(fds[1]);
}
BENCHMARK(BM_TwoRoundTripsOnAKeptOpenSocket);

void TapAndStatus(benchmark::State& state, Device& device) {
    std::string row = std::to_string(kKnobRow);
    for (auto _ : state) {
        if (!Give(device, {"down", "200", row}) || !Give(device, {"up", "200", row}) ||
            !Give(device, {"status"})) {
            state.SkipWithError("the device did not answer");
            break;
        }
    }
}

void BM_TapAndStatusWithTwentyPrograms(benchmark::State& state) {
    TapAndStatus(state, g_twenty);
}
BENCHMARK(BM_TapAndStatusWithTwentyPrograms);

void BM_TapAndStatusWithOneProgram(benchmark::State& state) {
    TapAndStatus(state, g_alone);
}
BENCHMARK(BM_TapAndStatusWithOneProgram);

}  // namespace

int main(int argc, char** argv) {
    if (!Prepare(g_alone, 0) || !Prepare(g_twenty, 19)) {
        std::fprintf(stderr, "bench_device_server: the devices did not come up\n");
        bench::Finish(g_alone);
        bench::Finish(g_twenty);
        return 1;
    }
    int rc = bench::RunWithRatios(
        argc, argv,
        {{"BM_DragStepEndToEnd", "BM_TwoRoundTripsOnAKeptOpenSocket",
          "one drag step, tool to program and back / two round trips on a kept-open socket", 2.5},
         {"BM_TapAndStatusWithTwentyPrograms", "BM_TapAndStatusWithOneProgram",
          "a tap and a status with twenty programs / with one", 1.1}});
    bench::Finish(g_alone);
    bench::Finish(g_twenty);
    return rc;
}
