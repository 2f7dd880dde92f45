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
//
// Beside them, where Wine and the Windows build (build/mingw) are there, the
// same program as `mirelo.exe` under Wine on the same X server, in a prefix
// of the benchmark's own with its virtual desktop already up: first paint,
// CPU per move and idle, and the memory of all its processes, each printed
// as Wine's over ours.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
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
bool WaitFor(Condition condition, Clock::duration limit = kGiveUp, Clock::duration every = 100us) {
    auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(every);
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

// A command of the host, its output to `out` (null: nowhere).
pid_t Spawn(const std::vector<std::string>& args, int out = -1) {
    std::vector<std::string> words = args;
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs a command to its end; its standard output.
std::optional<std::string> Output(const std::vector<std::string>& args) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return std::nullopt;
    pid_t pid = Spawn(args, pipe[1]);
    ::close(pipe[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    ::close(pipe[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return text;
}

// The Windows name of a host path, on Wine's drive Z:.
std::string WindowsPath(const std::filesystem::path& path) {
    std::string text = "Z:" + path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

#ifndef MIRELO_WINDOWS_BIN
#define MIRELO_WINDOWS_BIN ""
#endif

// A Wine prefix of the benchmark's own whose programs share one virtual
// desktop on the benchmark's X server, that desktop up.
class WineSession {
  public:
    WineSession() {
        bin_ = MIRELO_WINDOWS_BIN;
        if (bin_.empty() || !std::filesystem::exists(bin_ / "mirelo.exe") ||
            !std::filesystem::exists(bin_ / "desktop_probe.exe")) {
            why_ = "no Windows build (cmake --preset mingw, mirelo and desktop_probe)";
            return;
        }
        if (!Output({"wine", "--version"})) {
            why_ = "no wine";
            return;
        }
        char pattern[] = "/tmp/mirelo-bench-wine-XXXXXX";
        work_ = mkdtemp(pattern);
        setenv("WINEPREFIX", (work_ / "prefix").c_str(), 1);
        setenv("WINEARCH", "win64", 1);
        setenv("WINEDEBUG", "-all", 1);
        setenv("WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d", 1);
        setenv("XDG_CACHE_HOME", (work_ / "cache").c_str(), 1);
        setenv("XDG_DATA_HOME", (work_ / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (work_ / "config").c_str(), 1);
        setenv("DISPLAY", g_x->Name().c_str(), 1);
        std::filesystem::create_directories(work_ / "device");
        setenv("MIRELO_DEVICE_HOME", WindowsPath(work_ / "device").c_str(), 1);
        {
            std::ofstream reg(work_ / "desktop.reg");
            reg << "Windows Registry Editor Version 5.00\n\n"
                << "[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]\n\"Desktop\"=\"Default\"\n\n"
                << "[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]\n"
                << "\"Default\"=\"" << kDesktop << "\"\n";
        }
        if (!Output({"timeout", "300", "wineboot", "-i"}) ||
            !Output(
                {"timeout", "60", "wine", "regedit", "/S", WindowsPath(work_ / "desktop.reg")})) {
            why_ = "the Wine prefix could not be made";
            return;
        }
        // The set-up's programs did not open the virtual desktop: a new
        // session does.
        Output({"timeout", "30", "wineserver", "-k"});
        Output({"timeout", "30", "wineserver", "-w"});
        desktop_ = Spawn({"wine", "explorer", std::string("/desktop=Default,") + kDesktop});
        if (!WaitFor([&] { return (place_ = g_x->Find("Default - Wine desktop")).has_value(); },
                     60s)) {
            why_ = "Wine's desktop did not show";
            return;
        }
        ok_ = true;
    }
    ~WineSession() {
        if (!work_.empty()) {
            Output({"timeout", "30", "wineserver", "-k"});
            if (desktop_ > 0) waitpid(desktop_, nullptr, 0);
            std::error_code ec;
            std::filesystem::remove_all(work_, ec);
        }
    }
    WineSession(const WineSession&) = delete;
    WineSession& operator=(const WineSession&) = delete;

    bool Ok() const { return ok_; }
    const std::string& Why() const { return why_; }
    pid_t StartPanel() const { return Spawn({"wine", (bin_ / "mirelo.exe").string()}); }
    // Ends the panel and waits until Wine has taken its window away.
    void StopPanel(pid_t pid) const {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        Output({"wine", (bin_ / "desktop_probe.exe").string(), "wait", "Mirelo", "gone", "5000"});
    }

    // Where the panel's client area lies on the X screen, once it has
    // painted.
    std::optional<xscreen::Place> PanelClient() const {
        std::string probe = (bin_ / "desktop_probe.exe").string();
        if (!Output({"wine", probe, "wait-paint", "Mirelo", "20000"})) return std::nullopt;
        std::optional<std::string> line = Output({"wine", probe, "window", "Mirelo"});
        size_t at = line ? line->find("client=") : std::string::npos;
        xscreen::Place client;
        if (at == std::string::npos ||
            std::sscanf(line->c_str() + at, "client=%d,%d,%d,%d", &client.x, &client.y,
                        &client.width, &client.height) != 4) {
            return std::nullopt;
        }
        client.x += place_->x;
        client.y += place_->y;
        return client;
    }

    // Every process of the prefix: the program, Wine's server, its desktop
    // and its services.
    std::vector<pid_t> Processes() const {
        std::vector<pid_t> found;
        std::string mark = std::string("WINEPREFIX=") + std::getenv("WINEPREFIX");
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
            pid_t pid = std::atoi(entry.path().filename().c_str());
            if (pid <= 0) continue;
            std::ifstream in(entry.path() / "environ");
            std::string variable;
            while (std::getline(in, variable, '\0')) {
                if (variable == mark) {
                    found.push_back(pid);
                    break;
                }
            }
        }
        return found;
    }

  private:
    // Portrait and tall enough for the panel with its caption, on the
    // benchmark's 1024 x 768 screen.
    static constexpr const char* kDesktop = "640x740";
    std::filesystem::path bin_;
    std::filesystem::path work_;
    pid_t desktop_ = -1;
    std::optional<xscreen::Place> place_;
    bool ok_ = false;
    std::string why_;
};

std::unique_ptr<WineSession> g_wine;

enum class Where { Headless, Window, Wine };

// `mirelo` running, its first frame shown: on the device, headless or in a
// window, or as `mirelo.exe` under Wine.
class Panel {
  public:
    explicit Panel(Where where) : where_(where) {
        if (where == Where::Wine) {
            program_ = g_wine->StartPanel();
            place_ = g_wine->PanelClient();
            ok_ = place_.has_value();
        } else {
            program_ = Start(where == Where::Window);
            ok_ = WaitFor([&] { return bench::ShowsWindowOf(program_); });
            server_ = sim::control::DisplayOwner();
            if (ok_ && where == Where::Window) {
                ok_ = WaitFor([&] { return (place_ = g_x->Find(kTitle)).has_value(); });
            }
            ok_ = ok_ && server_ > 0;
        }
        // What the first frames leave to settle (the fonts' pages, the
        // window's exposure) is not the move's.
        std::this_thread::sleep_for(300ms);
    }
    ~Panel() {
        if (where_ == Where::Wine) {
            g_wine->StopPanel(program_);
        } else {
            Stop(program_);
        }
    }
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    bool Ok() const { return ok_; }

    // The processes that serve the panel.
    std::vector<pid_t> Processes() const {
        if (where_ == Where::Wine) return g_wine->Processes();
        return {program_, server_};
    }
    long long CpuNs() const {
        long long sum = 0;
        for (pid_t pid : Processes()) sum += xscreen::CpuNs(pid);
        return sum;
    }
    long long ResidentBytes() const {
        long long sum = 0;
        for (pid_t pid : Processes()) sum += xscreen::ResidentBytes(pid);
        return sum;
    }

    // The stylus at (x, y) of the device's screen: through the X server's
    // mouse in a window, through the device's input verbs headless. Under
    // Wine the same point of the panel's client area, below the bar that
    // the device's screen has above it.
    void Stylus(const char* verb, int x, int y) const {
        if (where_ == Where::Headless) {
            sim::control::Reply reply;
            sim::control::Call(server_, {{verb, std::to_string(x), std::to_string(y)}, {}}, &reply,
                               5000);
            return;
        }
        int top = where_ == Where::Wine ? place_->y - kBar : place_->y;
        g_x->Move(place_->x + x, top + y);
        if (std::string(verb) == "down") g_x->Button(true);
        if (std::string(verb) == "up") g_x->Button(false);
    }

    std::vector<uint16_t> KnobRow() const {
        return g_x->Read565(place_->x, place_->y + kKnobY, place_->width, 1);
    }

  private:
    static constexpr int kBar = 52;
    Where where_;
    pid_t program_ = -1;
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

// Until the middle row of the X screen shows the panel as it settles: our
// window, or Wine's panel on its desktop, which is already up.
void FirstPaintOnX(benchmark::State& state, Where where) {
    std::vector<uint16_t> painted;
    {
        Panel panel(where);
        if (panel.Ok()) painted = MiddleRow();
    }
    if (painted.empty() || painted == MiddleRow()) {
        state.SkipWithError("the panel did not show on the X screen");
        return;
    }
    for (auto _ : state) {
        auto start = Clock::now();
        pid_t pid = where == Where::Wine ? g_wine->StartPanel() : Start(true);
        // Looked at every half millisecond: the X server, which the window
        // needs while it opens, is not kept busy answering.
        bool shown = WaitFor([&] { return MiddleRow() == painted; }, 20s, 500us);
        auto end = Clock::now();
        if (where == Where::Wine) {
            g_wine->StopPanel(pid);
        } else {
            Stop(pid);
        }
        WaitFor([&] { return MiddleRow() != painted; });
        if (!shown) {
            state.SkipWithError("the panel did not show on the X screen");
            break;
        }
        state.SetIterationTime(Seconds(end - start));
    }
}

void BM_FirstPaintInWindow(benchmark::State& state) {
    FirstPaintOnX(state, Where::Window);
}
BENCHMARK(BM_FirstPaintInWindow)->UseManualTime()->Unit(benchmark::kMillisecond);

// A drag of the bass knob between x = 100 and x = 300; `each` runs after
// each move, given the move's index.
template <typename Each>
void Drag(const Panel& panel, Each each) {
    panel.Stylus("down", 200, kKnobY);
    std::this_thread::sleep_for(kMoveGap);
    for (int i = 0; i < kMoves; ++i) {
        panel.Stylus("move", i % 2 ? 300 : 100, kKnobY);
        each(i);
        std::this_thread::sleep_for(kMoveGap);
    }
    panel.Stylus("up", 200, kKnobY);
}

void BM_MoveToPixelsInWindowP90(benchmark::State& state) {
    Panel panel(Where::Window);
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
            // Looked at without a pause: on a busy machine a sleeping
            // benchmark wakes late, and would count its own lateness.
            shown = shown && WaitFor([&] { return panel.KnobRow() == at[i % 2]; }, kGiveUp, 0us);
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
void MoveCpu(benchmark::State& state, Where where) {
    Panel panel(where);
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
    MoveCpu(state, Where::Headless);
}
BENCHMARK(BM_MoveCpuHeadless)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2);

void BM_MoveCpuInWindow(benchmark::State& state) {
    MoveCpu(state, Where::Window);
}
BENCHMARK(BM_MoveCpuInWindow)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2);

// The resident memory of the processes that serve each panel, idle.
std::map<Where, long long> g_memory;

void IdleCpu(benchmark::State& state, Where where) {
    Panel panel(where);
    if (!panel.Ok()) {
        state.SkipWithError("the panel did not show on the X screen");
        return;
    }
    for (auto _ : state) {
        long long before = panel.CpuNs();
        std::this_thread::sleep_for(kIdle);
        state.SetIterationTime(static_cast<double>(panel.CpuNs() - before) / 1e9);
    }
    g_memory[where] = panel.ResidentBytes();
}

void BM_IdleCpuInWindow10s(benchmark::State& state) {
    IdleCpu(state, Where::Window);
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
    g_home = bench::JoinFreshDevice(argc, argv);
    std::vector<bench::Ratio> ratios{
        {"BM_FirstPaintInWindow", "BM_FirstPaintHeadless",
         "start to first paint, in a window / headless", 2.0},
        {"BM_MoveToPixelsInWindowP90", "", "a move's mouse event to its pixels, p90 / 1 ms", 1.0,
         1e-3},
        {"BM_MoveCpuInWindow", "BM_MoveCpuHeadless",
         "CPU of program + server per move, in a window / headless", 2.0},
        {"BM_IdleCpuInWindow10s", "", "CPU of program + server idle in a window for 10 s / 5 ms",
         1.0, 5e-3}};
    g_wine = std::make_unique<WineSession>();
    if (g_wine->Ok()) {
        benchmark::RegisterBenchmark("BM_WineFirstPaint", FirstPaintOnX, Where::Wine)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_WineMoveCpu", MoveCpu, Where::Wine)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(2);
        benchmark::RegisterBenchmark("BM_WineIdleCpu10s", IdleCpu, Where::Wine)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(1);
        const double kWineGoal = 2.0;
        ratios.push_back({"BM_WineFirstPaint", "BM_FirstPaintInWindow",
                          "start to first paint, Wine with its desktop up / ours in a window",
                          kWineGoal, 0, true});
        ratios.push_back({"BM_WineMoveCpu", "BM_MoveCpuInWindow",
                          "CPU per move, Wine / ours in a window", kWineGoal, 0, true});
        ratios.push_back({"BM_WineIdleCpu10s", "BM_IdleCpuInWindow10s",
                          "CPU idle for 10 s, Wine / ours in a window", kWineGoal, 0, true});
    } else {
        std::printf("skipped: the comparison with Wine: %s\n", g_wine->Why().c_str());
    }
    int rc = bench::RunWithRatios(argc, argv, ratios);
    if (g_memory.count(Where::Window) && g_memory.count(Where::Wine)) {
        bench::PrintRatio("resident memory, Wine / ours in a window",
                          static_cast<double>(g_memory[Where::Wine]),
                          static_cast<double>(g_memory[Where::Window]), 2.0, true);
    }
    g_wine.reset();
    g_x.reset();
    std::filesystem::remove_all(g_home);
    return rc;
}
