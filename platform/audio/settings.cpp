/*
 * Turns one wave state into the numbers the processor runs on and into a line of text for a
 * person. Both ways decode the same record with StepsOf and split the same volume word, keeping no
 * state between calls. The headphone rule, 3 dB for each step below 8 and silence at 0, stands in
 * both and must change in both.
 */
#include "audio/settings.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace sim::audio {
namespace {

float DbToAmplitude(double db) {
    return static_cast<float>(std::pow(10.0, db / 20));
}

std::string Decibels(double db) {
    if (std::isinf(db)) return "off";
    char text[32];
    // The sign follows what is left after rounding: −0.4 prints as "0 dB", not "−0 dB", and −6.02
    // as "−6 dB".
    std::snprintf(text, sizeof(text), "%s%.0f dB", db < -0.5 ? "\u2212" : "", std::fabs(db));
    return text;
}

std::string Signed(int value) {
    if (value == 0) return "0";
    return (value > 0 ? "+" : "\u2212") + std::to_string(std::abs(value));
}

double VolumeDb(uint32_t word) {
    return word == 0 ? -INFINITY : 20 * std::log10(word / 65535.0);
}

}  // namespace

Gains GainsOf(const wave::State& state) {
    wave::Steps steps = wave::StepsOf(state.record);
    Gains gains;
    gains.left = static_cast<float>((state.volume & 0xFFFF) / 65535.0);
    gains.right = static_cast<float>((state.volume >> 16) / 65535.0);
    gains.bassDb = static_cast<float>(kDbPerStep * steps.bass);
    gains.trebleDb = static_cast<float>(kDbPerStep * steps.treble);
    gains.width = 1 + steps.depth / 4.0f;
    // Step 8 is full level; step 5 gives −9 dB, a factor of about 0.355.
    gains.headphone = steps.headphones == 0 ? 0 : DbToAmplitude(-3.0 * (8 - steps.headphones));
    return gains;
}

std::string Describe(const wave::State& state) {
    wave::Steps steps = wave::StepsOf(state.record);
    std::string text = "Bass " + Signed(steps.bass) + " \u00b7 Treble " + Signed(steps.treble) +
                       " \u00b7 3D " + std::to_string(steps.depth) + " \u00b7 Headphones " +
                       Decibels(steps.headphones == 0 ? -INFINITY : -3.0 * (8 - steps.headphones));
    uint32_t left = state.volume & 0xFFFF, right = state.volume >> 16;
    if (left == right) return text + " \u00b7 Volume " + Decibels(VolumeDb(left));
    return text + " \u00b7 Volume L " + Decibels(VolumeDb(left)) + " R " +
           Decibels(VolumeDb(right));
}

}  // namespace sim::audio
