// One stylus move on a device whose screen is shown by the device's server:
// the program's real path (the queue, the dialog procedure, the live knob
// redraw into the memory the dialog shares with the server, the write to the
// wave driver), alone and then with what its next wait does before it goes
// idle, handing the server the changed rows and a damage message. Both
// against a bare copy of the knob strip's bytes; and the registry's cost of
// saving one profile.
#include "bench_window.h"
#include "panel/stylus.h"
#include "ratio.h"
#include "stylus_move.h"

namespace {

void BM_StylusMove(benchmark::State& state) {
    ActiveSlider = 4;
    int x = 100;
    for (auto _ : state) bench::MoveKnobOnce(&x);
    sim::user::PublishToScreen();
    state.counters["moves/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StylusMove);

void BM_StylusMoveOnTheDeviceScreen(benchmark::State& state) {
    ActiveSlider = 4;
    int x = 100;
    for (auto _ : state) {
        bench::MoveKnobOnce(&x);
        sim::user::PublishToScreen();
    }
}
BENCHMARK(BM_StylusMoveOnTheDeviceScreen);

BENCHMARK(bench::BM_CopyStripBytes)->Name("BM_CopyStripBytes");

// The registry calls of one profile save, as the program makes them.
void BM_SaveProfileRegistry(benchmark::State& state) {
    BYTE values[4] = {5, 3, 2, 0x0b};
    const WCHAR* names[4] = {L"HpVol", L"t3D", L"Treble", L"Bass"};
    for (auto _ : state) {
        HKEY key = nullptr;
        DWORD disposition = 0;
        RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\mirelo\\Profile1", 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, &disposition);
        for (int i = 0; i < 4; ++i) RegSetValueExW(key, names[i], 0, REG_DWORD, &values[i], 1);
        RegCloseKey(key);
    }
}
BENCHMARK(BM_SaveProfileRegistry)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    bench::PanelFixture panel(480, 640, MainDialogProc);
    return bench::RunWithRatios(
        argc, argv,
        {{"BM_StylusMove", "BM_CopyStripBytes", "one stylus move / memcpy of its strip", 20.0},
         {"BM_StylusMoveOnTheDeviceScreen", "BM_CopyStripBytes",
          "one stylus move on the device's screen / memcpy of its strip", 7.0}});
}
