// What the wave driver's state means for the sound: the codec's gains, and
// the same in words for a person.
#pragma once

#include <string>

#include "devices/wave_state.h"

namespace sim::audio {

constexpr double kBassMidpointHz = 250;
constexpr double kTrebleMidpointHz = 4000;
constexpr double kDbPerStep = 1.5;

struct Gains {
    float left = 1, right = 1;  // wave-out volume, linear
    float bassDb = 0, trebleDb = 0;
    float width = 1;      // the side signal's factor
    float headphone = 1;  // linear
    bool operator==(const Gains&) const = default;
};
Gains GainsOf(const wave::State& state);

// "Bass +4 · Treble 0 · 3D 2 · Headphones −9 dB · Volume −6 dB".
std::string Describe(const wave::State& state);

}  // namespace sim::audio
