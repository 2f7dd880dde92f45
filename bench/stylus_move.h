// What both stylus benchmarks measure and compare: one move of the bass knob
// through the program's real path (the queue, the dialog procedure, the live
// knob redraw and the write to the wave driver), and a bare copy of the knob
// strip's bytes.
#pragma once

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "app/app.h"
#include "panel/sliders.h"

namespace bench {

constexpr size_t kStripBytes = 480 * 25 * 2;  // the portrait knob strip at 16 bits a pixel

// Moves the knob between x = 100 and x = 300 on each call.
inline void MoveKnobOnce(int* x) {
    PostMessageW(MainDialog, WM_MOUSEMOVE, 0, MAKELPARAM(*x, 417));
    MSG msg;
    GetMessageW(&msg, nullptr, 0, 0);
    if (!IsDialogMessageW(MainDialog, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    *x = *x == 100 ? 300 : 100;
}

inline void BM_CopyStripBytes(benchmark::State& state) {
    std::vector<char> from(kStripBytes, 1), to(kStripBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kStripBytes);
        benchmark::ClobberMemory();
    }
}

}  // namespace bench
