// The sample formats of the WAV files the Windows tool reads, and their
// samples as the codec's floats. Plain C++,
// so that its fuzz target builds anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Where a WAV file's samples lie, as its chunks say.
struct WavLayout {
    SampleFormat format;
    uint64_t dataAt = 0;     // the first sample's offset in the file
    uint64_t dataBytes = 0;  // the sound data's bytes there are in the file
    // The header counts more sound than the file holds; what it holds is read.
    bool cutShort = false;
};

// Reads up to `size` bytes at `offset` of the file into `to`; returns how
// many it read.
using ReadAt = std::function<size_t(uint64_t offset, void* to, size_t size)>;

// Walks the chunks of a RIFF (or RF64) WAVE file of `fileSize` bytes up to
// its sound data. A data size of 0xFFFFFFFF, as a WAV written to a stream
// carries, means up to the end of the file. Why it is not a WAV file read
// here, or empty when `layout` now holds it.
std::string FindWavLayout(const ReadAt& read, uint64_t fileSize, WavLayout* layout);

// Samples of `format` (at most `frames` frames) as interleaved stereo floats
// in [-1, 1): mono counts as both channels.
void ToStereoFloat(const unsigned char* bytes, size_t frames, const SampleFormat& format,
                   float* stereo);

}  // namespace mirelo_device_windows
