// Four bars at 120 beats a minute, eight seconds: A minor, F, C, G. Kick
// and bass in the middle; organ chords on the left; a plucked arpeggio on the
// right; hi-hats on the off-beats, slightly right, and a shaker slightly left
// for the treble.
#include "audio/demo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace sim::audio {
namespace {

constexpr double kBeat = 0.5;  // seconds
constexpr int kBars = 4;
constexpr double kLength = kBars * 4 * kBeat;

double Note(int semitonesFromA4) {
    return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0);
}

// Each bar's chord: the root for the bass (semitones from A4) and the three
// notes of the chord.
struct Chord {
    int root;
    int notes[3];
};
constexpr Chord kChords[kBars] = {
    {-36, {0, 3, 7}},     // A minor
    {-40, {-4, 0, 3}},    // F
    {-45, {-9, -5, -2}},  // C
    {-38, {-2, 2, 5}},    // G
};

class Noise {
  public:
    double Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<double>(state_ >> 11) / 9007199254740992.0 * 2 - 1;
    }

  private:
    uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

void Mix(std::vector<float>& out, size_t frame, double value, double pan) {
    // pan -1 left .. +1 right, at equal power.
    double angle = (pan + 1) * std::numbers::pi / 4;
    out[2 * frame] += static_cast<float>(value * std::cos(angle));
    out[2 * frame + 1] += static_cast<float>(value * std::sin(angle));
}

void AddKick(std::vector<float>& out, double at) {
    size_t start = static_cast<size_t>(at * kDemoRate);
    double phase = 0;
    for (size_t i = 0; i < kDemoRate / 4 && start + i < out.size() / 2; ++i) {
        double t = static_cast<double>(i) / kDemoRate;
        phase += 2 * std::numbers::pi * (45 + 90 * std::exp(-t * 30)) / kDemoRate;
        Mix(out, start + i, 0.35 * std::sin(phase) * std::exp(-t * 12), 0);
    }
}

void AddBass(std::vector<float>& out, double at, double length, double hz) {
    size_t start = static_cast<size_t>(at * kDemoRate);
    for (size_t i = 0; i < static_cast<size_t>(length * kDemoRate); ++i) {
        double t = static_cast<double>(i) / kDemoRate;
        double p = 2 * std::numbers::pi * hz * t;
        double tone = std::sin(p) + 0.35 * std::sin(2 * p) + 0.15 * std::sin(3 * p);
        double envelope = std::min(1.0, t * 200) * std::exp(-t * 3);
        Mix(out, start + i, 0.16 * tone * envelope, 0);
    }
}

void AddOrgan(std::vector<float>& out, double at, double length, const int (&notes)[3]) {
    size_t start = static_cast<size_t>(at * kDemoRate);
    for (size_t i = 0; i < static_cast<size_t>(length * kDemoRate); ++i) {
        double t = static_cast<double>(i) / kDemoRate;
        double envelope = std::min({1.0, t * 20, (length - t) * 20});
        double sum = 0;
        for (int note : notes) {
            double p = 2 * std::numbers::pi * Note(note - 12) * t;
            sum += std::sin(p) + 0.5 * std::sin(2 * p) + 0.25 * std::sin(4 * p);
        }
        Mix(out, start + i, 0.025 * sum * envelope, -0.8);
    }
}

void AddPluck(std::vector<float>& out, double at, double hz) {
    size_t start = static_cast<size_t>(at * kDemoRate);
    for (size_t i = 0; i < kDemoRate / 3 && start + i < out.size() / 2; ++i) {
        double t = static_cast<double>(i) / kDemoRate;
        double p = 2 * std::numbers::pi * hz * t;
        // A bright, quickly darkening tone: its upper partials die first.
        double tone = 0;
        for (int k = 1; k <= 6; ++k) tone += std::sin(k * p) * std::exp(-t * 6 * k) / k;
        Mix(out, start + i, 0.12 * tone, 0.8);
    }
}

void AddHat(std::vector<float>& out, Noise& noise, double at, double decay, double level,
            double pan) {
    size_t start = static_cast<size_t>(at * kDemoRate);
    double previous = 0;
    for (size_t i = 0; i < kDemoRate / 8 && start + i < out.size() / 2; ++i) {
        double t = static_cast<double>(i) / kDemoRate;
        double n = noise.Next();
        double high = n - previous;  // only the top of the noise
        previous = n;
        Mix(out, start + i, level * high * std::exp(-t * decay), pan);
    }
}

}  // namespace

std::vector<float> DemoSound() {
    std::vector<float> out(static_cast<size_t>(kLength * kDemoRate) * 2, 0.0f);
    Noise noise;
    for (int bar = 0; bar < kBars; ++bar) {
        const Chord& chord = kChords[bar];
        double barStart = bar * 4 * kBeat;
        AddOrgan(out, barStart, 4 * kBeat, chord.notes);
        for (int beat = 0; beat < 4; ++beat) {
            double at = barStart + beat * kBeat;
            if (beat % 2 == 0) AddKick(out, at);
            AddBass(out, at, kBeat / 2, Note(chord.root));
            AddBass(out, at + kBeat / 2, kBeat / 2, Note(chord.root + (beat == 3 ? 7 : 12)));
            AddHat(out, noise, at + kBeat / 2, 40, 0.12, 0.3);
            AddHat(out, noise, at, 90, 0.05, -0.4);
            AddHat(out, noise, at + kBeat / 4, 90, 0.04, -0.4);
        }
        for (int step = 0; step < 8; ++step) {
            int note = chord.notes[step % 3] + (step >= 4 ? 24 : 12);
            AddPluck(out, barStart + step * kBeat / 2, Note(note));
        }
    }
    return out;
}

}  // namespace sim::audio
