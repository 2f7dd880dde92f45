// The per-frame loops run on pairs (left, right) in double precision: the
// two channels share every coefficient, and the recursion of a 250 Hz shelf
// keeps its accuracy at 192 kHz. They allocate nothing, call nothing and
// take no branch that depends on the sound.
#include "audio/processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "denormals.h"

namespace sim::audio {
namespace {

using Pair = double __attribute__((vector_size(16)));
using FloatPair = float __attribute__((vector_size(8)));

// Samples beyond any sound (NaN, infinities, absurd sizes) are taken as
// silence, so that one bad sample cannot leave the filters ringing forever.
inline Pair Load(const float* frame) {
    FloatPair f;
    std::memcpy(&f, frame, sizeof(f));
    Pair x = __builtin_convertvector(f, Pair);
    const Pair limit = {1e12, 1e12};
    const Pair zero = {0, 0};
    return x * x <= limit ? x : zero;
}

inline void StoreClipped(float* frame, Pair y) {
#if defined(__SSE2__)
    y = _mm_max_pd(_mm_min_pd(y, _mm_set1_pd(1)), _mm_set1_pd(-1));
#else
    const Pair one = {1, 1}, minusOne = {-1, -1};
    y = y > one ? one : y;
    y = y < minusOne ? minusOne : y;
#endif
    FloatPair f = __builtin_convertvector(y, FloatPair);
    std::memcpy(frame, &f, sizeof(f));
}

inline Pair Swapped(Pair x) {
    return __builtin_shufflevector(x, x, 1, 0);
}

}  // namespace

// The steady loop's recursion is a multiplication and a subtraction a frame:
// where the processor fuses the two, it runs half again as fast. Choosing the
// clone at load time needs the loader's indirect functions, which Windows lacks.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__) && !defined(_WIN32)
#define FUSED_WHERE_AVAILABLE __attribute__((target_clones("fma", "default")))
#else
#define FUSED_WHERE_AVAILABLE
#endif

wave::State ReadDriverState(void*) {
    return wave::ReadState();
}

// Summed as a tree rather than a chain: the terms that do not wait for the
// last output are ready sooner, and only the last step waits for it.
inline Processor::Pair Processor::Section::Run(Pair x) {
    Pair forward = c.b0 * x + c.b1 * x1;
    Pair back = c.b2 * x2 - c.a2 * y2;
    Pair y = (forward + back) - c.a1 * y1;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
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

// After the shelves, left = h (M + wS) and right = h (M - wS) with
// M = (l + r) / 2 and S = (l - r) / 2: each output is `same` times its own
// channel plus `other` times the other one.
FUSED_WHERE_AVAILABLE void Processor::RunSteady(float* samples, size_t frames) {
    const Pair volume = {gains_.left, gains_.right};
    const double same = gains_.headphone * (1 + gains_.width) / 2;
    const double other = gains_.headphone * (1 - gains_.width) / 2;
    // Local copies stay in registers: the stores to `samples` might
    // otherwise be taken to alias the members.
    Section bass = bass_, treble = treble_;
    for (size_t i = 0; i < frames; ++i) {
        Pair x = treble.Run(bass.Run(Load(samples + 2 * i) * volume));
        StoreClipped(samples + 2 * i, same * x + other * Swapped(x));
    }
    bass_ = bass;
    treble_ = treble;
}

void Processor::RunRamp(float* samples, size_t frames, const Gains& from, const Gains& to) {
    const bool bassMoves = from.bassDb != to.bassDb;
    const bool trebleMoves = from.trebleDb != to.trebleDb;
    for (size_t i = 0; i < frames; ++i) {
        // The last frame of the block is at the new values.
        double t = static_cast<double>(i + 1) / static_cast<double>(frames);
        auto along = [t](float a, float b) { return a + (b - a) * t; };
        if (bassMoves) bass_.c = bassDesign_.At(along(from.bassDb, to.bassDb));
        if (trebleMoves) treble_.c = trebleDesign_.At(along(from.trebleDb, to.trebleDb));
        const Pair volume = {along(from.left, to.left), along(from.right, to.right)};
        double headphone = along(from.headphone, to.headphone);
        double width = along(from.width, to.width);
        double same = headphone * (1 + width) / 2, other = headphone * (1 - width) / 2;
        Pair x = treble_.Run(bass_.Run(Load(samples + 2 * i) * volume));
        StoreClipped(samples + 2 * i, same * x + other * Swapped(x));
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

// Where the floating-point unit cannot flush denormals, a decaying filter
// tail is cut here instead, once a block; a state broken by some accident
// starts again from silence.
void Processor::ClearBrokenOrTinyState() {
    for (Section* s : {&bass_, &treble_}) {
        for (Pair* z : {&s->x1, &s->x2, &s->y1, &s->y2}) {
            for (int k = 0; k < 2; ++k) {
                double v = (*z)[k];
                if (!std::isfinite(v) || std::fabs(v) < 1e-30) (*z)[k] = 0;
            }
        }
    }
}

}  // namespace sim::audio
