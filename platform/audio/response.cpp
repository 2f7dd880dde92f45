/*
 * Measures gain by sending a quiet sine through a fresh Processor and correlating what comes out
 * with a cosine and a sine of the same frequency. The processor's state reader is Fixed, so the
 * settings cannot change during a run. Each frequency is run twice, with equal channels for mid
 * and opposite ones for side.
 */
#include "audio/response.h"

#include <cmath>
#include <numbers>

#include "audio/processor.h"

namespace sim::audio {
namespace {

// Small enough that no setting can reach the clip (+18 dB of shelf and the
// widest 3D add up to less than +28 dB).
constexpr double kLevel = 0.01;

wave::State Fixed(void* context) {
    return *static_cast<const wave::State*>(context);
}

// The amplitude of `hz` in mid (sign +1) or side (sign -1) of the output,
// over whole cycles.
double Amplitude(const std::vector<float>& out, size_t from, int rate, double hz, int sign) {
    // A quarter second rounded up to whole cycles, so that the sums do not depend on where the
    // window starts: 31.5 Hz gives 8 cycles, 12190 frames at 48000.
    size_t cycles = static_cast<size_t>(std::ceil(0.25 * hz));
    size_t frames = static_cast<size_t>(std::llround(cycles * rate / hz));
    double re = 0, im = 0;
    for (size_t i = 0; i < frames; ++i) {
        size_t f = from + i;
        double v = (out[2 * f] + sign * out[2 * f + 1]) / 2;
        double phase = 2 * std::numbers::pi * hz * static_cast<double>(f) / rate;
        re += v * std::cos(phase);
        im += v * std::sin(phase);
    }
    // A sine of amplitude A sums to A * frames / 2 over whole cycles, and hypot makes the result
    // independent of the filters' phase shift.
    return 2 * std::hypot(re, im) / static_cast<double>(frames);
}

double GainDb(const wave::State& state, int rate, double hz, int sign) {
    size_t settle = static_cast<size_t>(rate / 4);
    // The window is at most 0.25 s plus one cycle, so this always covers it: 20 Hz at 48000 gives
    // 28801 frames, of which Amplitude reads up to 24000.
    size_t frames = settle + static_cast<size_t>(rate * 0.3) + static_cast<size_t>(rate / hz) + 1;
    std::vector<float> samples(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        double v = kLevel * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate);
        samples[2 * i] = static_cast<float>(v);
        samples[2 * i + 1] = static_cast<float>(sign * v);
    }
    wave::State copy = state;
    Processor processor(rate, Fixed, &copy);
    processor.Process(samples.data(), frames);
    double amplitude = Amplitude(samples, settle, rate, hz, sign);
    return amplitude <= 0 ? -INFINITY : 20 * std::log10(amplitude / kLevel);
}

}  // namespace

const std::array<double, 31>& ThirdOctaves() {
    static constexpr std::array<double, 31> kFrequencies = {
        20,   25,   31.5, 40,   50,   63,    80,    100,   125,  160,  200,
        250,  315,  400,  500,  630,  800,   1000,  1250,  1600, 2000, 2500,
        3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};
    return kFrequencies;
}

std::vector<ResponsePoint> MeasureResponse(const wave::State& state, int sampleRate) {
    std::vector<ResponsePoint> points;
    for (double hz : ThirdOctaves()) {
        points.push_back({hz, GainDb(state, sampleRate, hz, 1), GainDb(state, sampleRate, hz, -1)});
    }
    return points;
}

}  // namespace sim::audio
