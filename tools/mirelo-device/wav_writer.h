// WAV files written here rather than by libsndfile, front to back, so that
// a pipe or a device can take one too: the header carries the length known
// before the first sample (a file's is written again at the end with the
// length there is), and the samples are packed little-endian in the file's
// own sample format.
#pragma once

#include <cstddef>
#include <string>

namespace mirelo_device {

// The sample formats it writes, as libsndfile's subtypes: 8-bit unsigned,
// 16, 24 and 32-bit whole numbers, 32 and 64-bit floats. Bytes one sample
// takes; 0 for any other.
int WavSampleBytes(int subtype);

// The header for `frames` frames (-1: not known, which readers take as "up
// to the end"). Up to 16 bits it is the plain form, wider whole numbers
// take the extensible one, floats the IEEE float tag with its fact chunk.
// With `growable`, 36 bytes are set aside after the RIFF header: a junk
// chunk that becomes the 64-bit sizes of RF64 once the data passes what 32
// bits count, so that a header written again later keeps its size. Without
// it, a known length too long for 32 bits is RF64 from the start.
std::string WavHeader(int rate, int channels, int subtype, long long frames, bool growable);

// Whether `frames` of this format need RF64's sizes.
bool WavNeedsRf64(int channels, int subtype, long long frames);

// Appends `count` samples in [-1, 1] to `bytes` in `subtype`, rounded half
// up to the nearest step of whole-number formats.
void PackSamples(int subtype, const float* samples, size_t count, std::string* bytes);

}  // namespace mirelo_device
