// WAV files as the Windows tool reads them, through the system's RIFF reader:
// whole-number PCM of 8, 16, 24 or 32 bits and 32- or 64-bit float, plain or
// in the extensible form, at the rates the codec runs at.
#pragma once

#include <windows.h>

#include <mmsystem.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace mirelo_device_windows {

constexpr int kLowestRate = 8000;
constexpr int kHighestRate = 192000;
constexpr int kMostChannels = 64;

enum class SampleKind { Integer, Float };

struct SampleFormat {
    SampleKind kind = SampleKind::Integer;
    int bits = 16;
    int channels = 2;
    int rate = 48000;
    int BytesPerFrame() const { return channels * bits / 8; }
};

// Why a fmt chunk's bytes cannot be read, or empty when `format` now holds
// them; exposed for the tests.
std::string DecodeFormat(const unsigned char* bytes, size_t size, SampleFormat* format);

// Samples of `format` (at most `frames` frames) as interleaved stereo floats
// in [-1, 1): mono counts as both channels, of more channels the first two
// are kept.
void ToStereoFloat(const unsigned char* bytes, size_t frames, const SampleFormat& format,
                   float* stereo);

class WaveInput {
  public:
    // Refused (with `error` the reason, not naming the file) when it is
    // missing, not a WAV file of a kind above, or at another rate.
    static std::unique_ptr<WaveInput> Open(const std::wstring& path, std::string* error);
    ~WaveInput();
    WaveInput(const WaveInput&) = delete;
    WaveInput& operator=(const WaveInput&) = delete;

    const SampleFormat& Format() const { return format_; }
    long long Frames() const { return frames_; }
    // Reads up to `frames` frames as interleaved stereo floats; 0 at the end
    // or on a failure, which Failure() then names.
    size_t ReadStereo(float* stereo, size_t frames);
    const std::string& Failure() const { return failure_; }

  private:
    WaveInput(HMMIO file, const SampleFormat& format, long long frames)
        : file_(file), format_(format), frames_(frames) {}

    HMMIO file_;
    SampleFormat format_;
    long long frames_;
    long long left_ = 0;
    std::vector<unsigned char> bytes_;
    std::string failure_;
    friend std::unique_ptr<WaveInput> OpenChecked(HMMIO, std::string*);
};

}  // namespace mirelo_device_windows
