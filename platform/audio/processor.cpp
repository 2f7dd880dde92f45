// The per-frame loops run on pairs (left, right) in double precision: the
// two channels share every coefficient, and the recursion of a 250 Hz shelf
// keeps its accuracy at 192 kHz. They allocate nothing and call nothing.
#include "audio/processor.h"

#include <algorithm>
#include <cmath>

#include "audio/denormals.h"

namespace sim::audio {
namespace {

// Samples beyond any sound (NaN, infinities, absurd sizes) are taken as
// silence, so that one bad sample cannot leave the filters ringing forever.
inline double Sane(float x) {
    return std::fabs(x) <= 1e6f ? x : 0.0;
}

inline float Clip(double x) {
    return static_cast<float>(x < -1 ? -1 : (x > 1 ? 1 : x));
}

}  // namespace

wave::State ReadDriverState(void*) {
    return wave::ReadState();
}

inline Processor::Pair Processor::Section::Run(Pair x) {
    Pair y = c.b0 * x + z1;
    z1 = c.b1 * x - c.a1 * y + z2;
    z2 = c.b2 * x - c.a2 * y;
    return y;
}

Processor::Processor(int sampleRate, StateReader reader, void* context)
    : reader_(reader),
      context_(context),
      blockFrames_(std::max<size_t>(1, static_cast<size_t>(sampleRate) / 200)),
      bassDesign_(ShelfKind::Low, sampleRate, kBassMidpointHz),
      trebleDesign_(ShelfKind::High, sampleRate, kTrebleMidpointHz) {
    gains_ = GainsOf(reader_(context_));
    bass_.c = bassDesign_.At(gains_.bassDb);
    treble_.c = trebleDesign_.At(gains_.trebleDb);
}

void Processor::Process(float* samples, size_t frames) {
    DenormalsFlushed flushed;
    while (frames > 0) {
        size_t n = std::min(frames, blockFrames_);
        RunBlock(samples, n);
        samples += 2 * n;
        frames -= n;
    }
}

void Processor::RunBlock(float* samples, size_t frames) {
    Gains target = GainsOf(reader_(context_));
    if (target == gains_) {
        RunSteady(samples, frames);
    } else {
        RunRamp(samples, frames, gains_, target);
        gains_ = target;
        bass_.c = bassDesign_.At(target.bassDb);
        treble_.c = trebleDesign_.At(target.trebleDb);
    }
    ClearBrokenOrTinyState();
}

// After the shelves, left = h (M + wS) and right = h (M - wS) with
// M = (l + r) / 2 and S = (l - r) / 2: each output is `same` times its own
// channel plus `other` times the other one.
void Processor::RunSteady(float* samples, size_t frames) {
    const Pair volume = {gains_.left, gains_.right};
    const double same = gains_.headphone * (1 + gains_.width) / 2;
    const double other = gains_.headphone * (1 - gains_.width) / 2;
    for (size_t i = 0; i < frames; ++i) {
        Pair x = {Sane(samples[2 * i]), Sane(samples[2 * i + 1])};
        x = treble_.Run(bass_.Run(x * volume));
        samples[2 * i] = Clip(same * x[0] + other * x[1]);
        samples[2 * i + 1] = Clip(same * x[1] + other * x[0]);
    }
}

void Processor::RunRamp(float* samples, size_t frames, const Gains& from, const Gains& to) {
    const bool bassMoves = from.bassDb != to.bassDb;
    const bool trebleMoves = from.trebleDb != to.trebleDb;
    for (size_t i = 0; i < frames; ++i) {
        // The last frame of the block is at the new values.
        double t = static_cast<double>(i + 1) / frames;
        auto along = [t](float a, float b) { return a + (b - a) * t; };
        if (bassMoves) bass_.c = bassDesign_.At(along(from.bassDb, to.bassDb));
        if (trebleMoves) treble_.c = trebleDesign_.At(along(from.trebleDb, to.trebleDb));
        const Pair volume = {along(from.left, to.left), along(from.right, to.right)};
        double headphone = along(from.headphone, to.headphone);
        double width = along(from.width, to.width);
        double same = headphone * (1 + width) / 2, other = headphone * (1 - width) / 2;
        Pair x = {Sane(samples[2 * i]), Sane(samples[2 * i + 1])};
        x = treble_.Run(bass_.Run(x * volume));
        samples[2 * i] = Clip(same * x[0] + other * x[1]);
        samples[2 * i + 1] = Clip(same * x[1] + other * x[0]);
    }
}

// Where the floating-point unit cannot flush denormals, a decaying filter
// tail is cut here instead, once a block.
void Processor::ClearBrokenOrTinyState() {
    for (Section* s : {&bass_, &treble_}) {
        for (Pair* z : {&s->z1, &s->z2}) {
            for (int k = 0; k < 2; ++k) {
                double v = (*z)[k];
                if (!std::isfinite(v) || std::fabs(v) < 1e-30) (*z)[k] = 0;
            }
        }
    }
}

}  // namespace sim::audio
