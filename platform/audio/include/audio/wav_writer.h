// WAV files written here rather than by libsndfile, front to back, so that
// a pipe or a device can take one too: the header (wav_header.h) carries the
// length known before the first sample (a file's is written again at the end
// with the length there is), and the samples are packed little-endian in the
// file's own sample format.
#pragma once

#include <cstddef>
#include <string>

#include "audio/wav_header.h"

namespace sim::audio {

// Appends `count` samples to `bytes` in the form of `samples` (wav_header.h),
// little-endian: floats as they are; whole numbers held to [-1, 1] (what is
// not a number is silence) and rounded half up to the format's own steps,
// 8-bit ones unsigned as WAV has them.
void PackSamples(WavSamples samples, const float* in, size_t count, std::string* bytes);

}  // namespace sim::audio
