// The codec: shapes interleaved 32-bit float stereo as the wave driver's
// state says, block by block.
#pragma once

#include <cstddef>

#include "audio/settings.h"
#include "audio/shelf.h"
#include "devices/wave_state.h"

namespace sim::audio {

// Where a processor gets the driver's state at the start of each block. The
// device's own reader is ReadDriverState; tests and measurements pass theirs.
using StateReader = wave::State (*)(void* context);
wave::State ReadDriverState(void* context);

class Processor {
  public:
    // Starts with the gains of the state the reader gives now.
    Processor(int sampleRate, StateReader reader = ReadDriverState, void* context = nullptr);

    // Shapes `frames` frames in place. Each block of at most 5 ms first reads
    // the state; where it changed, the gains move linearly across the block
    // from the old values to the new, the filters keeping their state.
    void Process(float* samples, size_t frames);

    size_t BlockFrames() const { return blockFrames_; }

  private:
    using Pair = double __attribute__((vector_size(16)));  // left, right
    // One shelf on both channels, in direct form I: its recursion is one
    // multiplication and one subtraction long, and a change of coefficients
    // meets no state that was scaled by the old ones.
    struct Section {
        Biquad c;
        Pair x1{}, x2{}, y1{}, y2{};
        Pair Run(Pair x);
    };

    void RunBlock(float* samples, size_t frames);
    void RunSteady(float* samples, size_t frames);
    void RunRamp(float* samples, size_t frames, const Gains& from, const Gains& to);
    void ClearBrokenOrTinyState();

    StateReader reader_;
    void* context_;
    size_t blockFrames_;
    ShelfDesign bassDesign_;
    ShelfDesign trebleDesign_;
    Gains gains_;
    Section bass_;
    Section treble_;
};

}  // namespace sim::audio
