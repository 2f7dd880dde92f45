// WAV files as the Windows tool reads them: whole-number PCM of 8, 16, 24 or
// 32 bits and 32- or 64-bit float, plain or in the extensible form, at the
// rates the codec runs at.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "wave_format.h"

namespace mirelo_device_windows {

class WaveInput {
  public:
    // Refused (with `error` the reason, not naming the file) when it is
    // missing, not a WAV file of a kind above, or at another rate.
    static std::unique_ptr<WaveInput> Open(const std::wstring& path, std::string* error);
    ~WaveInput();
    WaveInput(const WaveInput&) = delete;
    WaveInput& operator=(const WaveInput&) = delete;

    const SampleFormat& Format() const { return layout_.format; }
    // The whole frames the file holds.
    long long Frames() const;
    // The header counts more sound than the file holds; the frames above are
    // those it holds.
    bool CutShort() const { return layout_.cutShort; }
    // Reads up to `frames` frames as interleaved stereo floats; 0 at the end
    // or on a failure, which Failure() then names.
    size_t ReadStereo(float* stereo, size_t frames);
    const std::string& Failure() const { return failure_; }

  private:
    WaveInput(void* file, const WavLayout& layout) : file_(file), layout_(layout) {}

    void* file_;
    WavLayout layout_;
    long long read_ = 0;  // frames read so far
    std::vector<unsigned char> bytes_;
    std::string failure_;
};

}  // namespace mirelo_device_windows
