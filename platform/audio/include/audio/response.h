// The codec's response to steady tones, measured by running them through a
// processor like the one that plays.
#pragma once

#include <array>
#include <vector>

#include "devices/wave_state.h"

namespace sim::audio {

// The 31 third-octave frequencies from 20 Hz to 20 kHz, by their usual names.
const std::array<double, 31>& ThirdOctaves();

struct ResponsePoint {
    double hz;
    double midDb;   // of a mid signal (left = right): the output's mid over the input's
    double sideDb;  // of a side signal (left = -right): the output's side over the input's
};

// -INFINITY where nothing comes out.
std::vector<ResponsePoint> MeasureResponse(const wave::State& state, int sampleRate = 48000);

}  // namespace sim::audio
