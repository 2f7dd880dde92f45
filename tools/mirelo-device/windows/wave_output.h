// A stereo WAV file written under a temporary name beside its final one and
// renamed to it when whole, so that no half file ever bears that name; one
// not committed is removed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/wav_header.h"
#include "wave_input.h"

namespace mirelo_device_windows {

class WaveOutput {
  public:
    // `format`'s kind, bits and rate, with two channels.
    WaveOutput(std::wstring path, const SampleFormat& format);
    ~WaveOutput();
    WaveOutput(const WaveOutput&) = delete;
    WaveOutput& operator=(const WaveOutput&) = delete;

    bool Create(std::string* error);
    bool Write(const float* stereo, size_t frames, std::string* error);
    // Completes the header and gives the file its name.
    bool Commit(std::string* error);

  private:
    bool WriteBytes(const void* bytes, size_t size, std::string* error);
    sim::audio::WavSamples Samples() const;
    std::vector<unsigned char> Header() const;

    std::wstring final_;
    std::wstring temporary_;
    SampleFormat format_;
    void* file_;
    uint64_t dataBytes_ = 0;
    std::string scratch_;
};

}  // namespace mirelo_device_windows
