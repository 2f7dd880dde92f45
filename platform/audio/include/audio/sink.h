// Where the device's sound goes, as MIRELO_DEVICE_AUDIO chose it: the host's
// output through SDL, nowhere, or a WAV file, each taking the sound in real
// time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace sim::audio {

class Sink {
  public:
    virtual ~Sink() = default;
    // Takes one block of interleaved stereo frames and returns when it is
    // time for the next. False, with `error` set, when the output failed.
    virtual bool Play(const float* samples, size_t frames, std::string* error) = 0;
    // Returns once everything handed over has been heard.
    virtual void Finish() = 0;
};

// The output of this process's device at `sampleRate`. Null with `error` set
// when it cannot be opened (a capture file that cannot be written). When the
// host was asked for by name and none opens, `warning` says so and the sound
// goes nowhere.
std::unique_ptr<Sink> OpenSink(int sampleRate, std::string* warning, std::string* error);

std::unique_ptr<Sink> OpenNullSink(int sampleRate);
std::unique_ptr<Sink> OpenWavSink(const std::string& path, int sampleRate, std::string* error);
std::unique_ptr<Sink> OpenHostSink(int sampleRate, std::string* error);

}  // namespace sim::audio
