// WAV files as the Windows tool reads them, through the system's RIFF reader:
// whole-number PCM of 8, 16, 24 or 32 bits and 32- or 64-bit float, plain or
// in the extensible form, at the rates the codec runs at.
#pragma once

#include <windows.h>

#include <mmsystem.h>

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
