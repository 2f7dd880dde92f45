// The real `mirelo` in a window on an X server of the benchmark's own
// (Xvfb, no GPU), watched as a person sees it, against the same program
// headless in the same run:
// - start to first paint: until the X screen shows the panel, against until
//   the headless screen lists its dialog as shown;
// - a knob move, from the mouse event the X server receives to the knob's
//   new pixels on the X screen, p90 of a drag, against 1 ms;
// - the CPU the program and the device's server spend on one move of a
//   drag, from the X server's mouse, against the same move told to the
//   headless device;
// - the CPU both spend in 10 s of nobody touching the window, against 5 ms.
// Moves come 15 ms apart, as a hand drags: each has its own frame (the
// server takes the programs' pixels at most every 10 ms).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/device.h"
#include "headless_program.h"
#include "kernel/process.h"
#include "ratio.h"
#include "tests/display/x_screen.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kTitle = "Mirelo device";
constexpr int kKnobY = 417 + 52;  // the bass knob's row on the device's screen
constexpr int kMoves = 40;        // one drag
constexpr auto kMoveGap = 15ms;
constexpr auto kIdle = 10s;
constexpr auto kGiveUp = 5s;

std::filesystem::path g_home;
std::unique_ptr<xscreen::VirtualScreen> g_x;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

template <typename Condition>
bool WaitFor(Condition condition, Clock::duration limit = kGiveUp) {
    auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}

pid_t Start(bool window) {
    return bench::StartOnDevice(g_home, "mirelo", nullptr, window ? g_x->Name().c_str() : nullptr);
}

// Ends the program and waits until the device is gone, its server and its
// window included, so that the next start finds nothing running.
void Stop(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    WaitFor([] { return sim::control::Peers().empty() && !g_x->Find(kTitle); });
}

// The middle row of the X screen, which the panel crosses.
std::vector<uint16_t> MiddleRow() {
    return g_x->Read565(0, g_x->Height() / 2, g_x->Width(), 1);
}

// `mirelo` running, its first frame shown.
class Panel {
  public:
    explicit Panel(bool window) : window_(window), program_(Start(window)) {
        ok_ = WaitFor([&] { return bench::ShowsWindowOf(program_); });
        if (ok_ && window) ok_ = WaitFor([&] { return (place_ = g_x->Find(kTitle)).has_value(); });
        server_ = sim::control::DisplayOwner();
        // What the first frames leave to settle (the fonts' pages, the
        // window's exposure) is not the move's.
        std::this_thread::sleep_for(300ms);
    }
    ~Panel() { Stop(program_); }
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    bool Ok() const { return ok_ && server_ > 0; }
    long long CpuNs() const { return xscreen::CpuNs(program_) + xscreen::CpuNs(server_); }

    // The stylus at (x, y) of the device's screen: through the X server's
    // mouse in a window, through the device's input verbs headless.
    void Stylus(const char* verb, int x, int y) const {
        if (!window_) {
            sim::control::Reply reply;
            sim::control::Call(server_, {{verb, std::to_string(x), std::to_string(y)}, {}}, &reply,
                               5000);
            return;
        }
        g_x->Move(place_->x + x, place_->y + y);
        if (std::string(verb) == "down") g_x->Button(true);
        if (std::string(verb) == "up") g_x->Button(false);
    }

    std::vector<uint16_t> KnobRow() const {
        return g_x->Read565(place_->x, place_->y + kKnobY, place_->width, 1);
    }

  private:
    bool window_;
    pid_t program_;
    pid_t server_ = 0;
    bool ok_ = false;
    std::optional<xscreen::Place> place_;
};

void BM_FirstPaintHeadless(benchmark::State& state) {
    for (auto _ : state) {
        auto start = Clock::now();
        pid_t pid = Start(false);
        bool shown = WaitFor([&] { return bench::ShowsWindowOf(pid); });
        auto end = Clock::now();
        Stop(pid);
        if (!shown) {
            state.SkipWithError("the program did not show its dialog");
            break;
        }
        state.SetIterationTime(Seconds(end - start));
    }
}
BENCHMARK(BM_FirstPaintHeadless)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FirstPaintInWindow(benchmark::State& state) {
    // The row once the panel has settled, from a start of its own.
    static const std::vector<uint16_t> painted = [] {
        Panel panel(true);
        return panel.Ok() ? MiddleRow() : std::vector<uint16_t>{};
    }();
    if (painted.empty() || painted == MiddleRow()) {
        state.SkipWithError("the panel did not show on the X screen");
        return;
    }
    for (auto _ : state) {
        auto start = Clock::now();
        pid_t pid = Start(true);
        bool shown = WaitFor([&] { return MiddleRow() == painted; });
        auto end = Clock::now();
        Stop(pid);
        if (!shown) {
            state.SkipWithError("the panel did not show on the X screen");
            break;
        }
        state.SetIterationTime(Seconds(end - start));
    }
}
BENCHMARK(BM_FirstPaintInWindow)->UseManualTime()->Unit(benchmark::kMillisecond);

// A drag of the bass knob between x = 100 and x = 300; `each` runs after
// each move, given the move's index.
template <typename Each>
void Drag(const Panel& panel, Each each) {
    panel.Stylus("down", 200, kKnobY);
    for (int i = 0; i < kMoves; ++i) {
        panel.Stylus("move", i % 2 ? 300 : 100, kKnobY);
        each(i);
        std::this_thread::sleep_for(kMoveGap);
    }
    panel.Stylus("up", 200, kKnobY);
}

void BM_MoveToPixelsInWindowP90(benchmark::State& state) {
    Panel panel(true);
    if (!panel.Ok()) {
        state.SkipWithError("the panel did not show on the X screen");
        return;
    }
    // The knob's row at either end of the drag.
    std::vector<uint16_t> at[2];
    Drag(panel, [&](int i) {
        std::this_thread::sleep_for(50ms);
        at[i % 2] = panel.KnobRow();
    });
    if (at[0] == at[1]) {
        state.SkipWithError("the knob's moves did not show on the X screen");
        return;
    }
    for (auto _ : state) {
        std::vector<double> latencies;
        bool shown = true;
        Drag(panel, [&](int i) {
            auto start = Clock::now();
            shown = shown && WaitFor([&] { return panel.KnobRow() == at[i % 2]; });
            latencies.push_back(Seconds(Clock::now() - start));
        });
        if (!shown) {
            state.SkipWithError("a move did not show on the X screen");
            break;
        }
        std::sort(latencies.begin(), latencies.end());
        state.SetIterationTime(latencies[latencies.size() * 9 / 10]);
    }
}
// Each iteration's time is far shorter than the time it takes: its count is
// fixed, or a run would go on for minutes to add up its time.
BENCHMARK(BM_MoveToPixelsInWindowP90)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2);

// The CPU of the program and the server over a drag, per move.
void MoveCpu(benchmark::State& state, bool window) {
    Panel panel(window);
    if (!panel.Ok()) {
        state.SkipWithError("the panel did not show");
        return;
    }
    for (auto _ : state) {
        long long before = panel.CpuNs();
        Drag(panel, [](int) {});
        std::this_thread::sleep_for(50ms);  // the last move's frame
        state.SetIterationTime(static_cast<double>(panel.CpuNs() - before) / 1e9 / kMoves);
    }
}

void BM_MoveCpuHeadless(benchmark::State& state) {
    MoveCpu(state, false);
}
BENCHMARK(BM_MoveCpuHeadless)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2);

void BM_MoveCpuInWindow(benchmark::State& state) {
    MoveCpu(state, true);
}
BENCHMARK(BM_MoveCpuInWindow)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2);

void BM_IdleCpuInWindow10s(benchmark::State& state) {
    Panel panel(true);
    if (!panel.Ok()) {
        state.SkipWithError("the panel did not show on the X screen");
        return;
    }
    for (auto _ : state) {
        long long before = panel.CpuNs();
        std::this_thread::sleep_for(kIdle);
        state.SetIterationTime(static_cast<double>(panel.CpuNs() - before) / 1e9);
    }
}
BENCHMARK(BM_IdleCpuInWindow10s)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1);

}  // namespace

int main(int argc, char** argv) {
    g_x = std::make_unique<xscreen::VirtualScreen>();
    if (!g_x->Ok()) {
        std::printf("skipped: the window's benchmarks need an X server: %s\n", g_x->Why().c_str());
        return 0;
    }
    char pattern[] = "/tmp/mirelo-bench-XXXXXX";
    g_home = mkdtemp(pattern);
    sim::device::Config config;
    config.home = g_home;
    sim::device::SetForTesting(config);
    sim::kernel::StartProcess(argc, argv);
    int rc = bench::RunWithRatios(
        argc, argv,
        {{"BM_FirstPaintInWindow", "BM_FirstPaintHeadless",
          "start to first paint, in a window / headless", 2.0},
         {"BM_MoveToPixelsInWindowP90", "", "a move's mouse event to its pixels, p90 / 1 ms", 1.0,
          1e-3},
         {"BM_MoveCpuInWindow", "BM_MoveCpuHeadless",
          "CPU of program + server per move, in a window / headless", 2.0},
         {"BM_IdleCpuInWindow10s", "", "CPU of program + server idle in a window for 10 s / 5 ms",
          1.0, 5e-3}});
    g_x.reset();
    std::filesystem::remove_all(g_home);
    return rc;
}
