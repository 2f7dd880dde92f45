// WAV files written here rather than by libsndfile, front to back, so that
// a pipe or a device can take one too: the header (wav_header.h) carries the
// length known before the first sample (a file's is written again at the end
// with the length there is), and the samples are packed little-endian in the
// file's own sample format.
#pragma once

#include <cstddef>
#include <string>

#include "wav_header.h"

namespace mirelo_device {

// The sample formats it writes, as libsndfile's subtypes: 8-bit unsigned,
// 16, 24 and 32-bit whole numbers, 32 and 64-bit floats. Bytes one sample
// takes; 0 for any other.
int WavSampleBytes(int subtype);

// The header's terms for a subtype (wav_header.h).
WavSamples WavSamplesOf(int subtype);

// Appends `count` samples in [-1, 1] to `bytes` in `subtype`, rounded half
// up to the nearest step of whole-number formats.
void PackSamples(int subtype, const float* samples, size_t count, std::string* bytes);

}  // namespace mirelo_device
