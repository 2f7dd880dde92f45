// One stylus move on a device whose screen is shown by the device's server:
// the program's real path (the queue, the dialog procedure, the live knob
// redraw, the write to the wave driver) and then what its next wait does
// before it goes idle, handing the server the changed rows through shared
// memory and a damage message. Against a bare copy of the knob strip's bytes.
#include <stdlib.h>

#include <filesystem>

#include "app/app.h"
#include "bench_window.h"
#include "core/device.h"
#include "devserver/devserver.h"
#include "kernel/process.h"
#include "panel/sliders.h"
#include "panel/stylus.h"
#include "ratio.h"
#include "skin/skin.h"
#include "stylus_move.h"
#include "user/screen_client.h"
#include "user/user.h"

namespace {

void Dispatch() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, 1)) {
        if (!IsDialogMessageW(MainDialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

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

// A device of its own, shown by its server, with the panel on it.
void StartPanel(const std::filesystem::path& home, int argc, char** argv) {
    setenv("MIRELO_DEVICE_HOME", home.c_str(), 1);
    setenv("MIRELO_DEVICE_VIDEO", "headless", 1);
    setenv("MIRELO_DEVICE_SCREEN", "480x640", 1);
    sim::device::InitFromEnvironment();
    sim::kernel::StartProcess(argc, argv);
    sim::user::JoinDeviceServer(sim::devserver::Run);
    bench::OpenBarePanel(MainDialogProc);
    Dispatch();
    sim::user::PublishToScreen();
}

}  // namespace

int main(int argc, char** argv) {
    char pattern[] = "/tmp/mirelo-bench-XXXXXX";
    std::filesystem::path home = mkdtemp(pattern);
    StartPanel(home, argc, argv);
    int rc = bench::RunWithRatios(
        argc, argv,
        {{"BM_StylusMoveOnTheDeviceScreen", "BM_CopyStripBytes",
          "one stylus move on the device's screen / memcpy of its strip", 7.0}});
    ReleaseSkin();
    std::filesystem::remove_all(home);
    return rc;
}
