// The sample formats of the WAV files the Windows tool reads and writes, and
// the conversions between their samples and the codec's floats. Plain C++,
// so that its fuzz target builds anywhere.
#pragma once

#include <cstddef>
#include <string>

namespace mirelo_device_windows {

constexpr int kLowestRate = 8000;
constexpr int kHighestRate = 192000;

enum class SampleKind { Integer, Float };

struct SampleFormat {
    SampleKind kind = SampleKind::Integer;
    int bits = 16;
    int channels = 2;
    int rate = 48000;
    int BytesPerFrame() const { return channels * bits / 8; }
};

// Why a fmt chunk's bytes cannot be read, or empty when `format` now holds
// them.
std::string DecodeFormat(const unsigned char* bytes, size_t size, SampleFormat* format);

// Samples of `format` (at most `frames` frames) as interleaved stereo floats
// in [-1, 1): mono counts as both channels.
void ToStereoFloat(const unsigned char* bytes, size_t frames, const SampleFormat& format,
                   float* stereo);

// The codec's output in [-1, 1] as `format`'s samples, rounded half up to
// the format's own steps (8-bit samples unsigned, as WAV has them). Values
// beyond the range are held to it, NaN is silence.
void FromStereoFloat(const float* stereo, size_t frames, const SampleFormat& format,
                     unsigned char* bytes);

}  // namespace mirelo_device_windows
