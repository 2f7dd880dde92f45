// The device's own demo sound: eight seconds that make every slider heard,
// a bass line in the middle, a bright top, and instruments panned left and
// right.
#pragma once

#include <vector>

namespace sim::audio {

constexpr int kDemoRate = 48000;

// Interleaved stereo frames at kDemoRate.
std::vector<float> DemoSound();

}  // namespace sim::audio
