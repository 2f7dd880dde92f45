// The loop of play on both builds of the tool: each block is read and
// shaped just before the output takes it, so that it carries the driver's
// state of that moment, until the end or an interrupt.
#pragma once

#include <cstddef>
#include <string>

#include "audio/processor.h"
#include "play_progress.h"
#include "play_source.h"

namespace mirelo_device {

// Where the build's play sends the shaped sound.
class PlayOutput {
  public:
    virtual ~PlayOutput() = default;
    // Waits until the output takes another block; false, with `error` the
    // whole message, when it has stopped taking sound.
    virtual bool Ready(std::string* error) = 0;
    virtual bool Play(const float* stereo, size_t frames, std::string* error) = 0;
    // Lets what was played be heard to its end.
    virtual void Finish() = 0;
};

// Plays `source` through `processor` into `output`, `blockFrames` at a time,
// with the progress line; returns the tool's exit code.
int PlayBlocks(PlaySource& source, sim::audio::Processor& processor, size_t blockFrames,
               PlayOutput& output, PlayProgress& progress);

}  // namespace mirelo_device
