// Where play's frames come from, on both builds of the tool: a sound file
// the build's own reader opened, or the device's demo sound in memory.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace mirelo_device {

class PlaySource {
  public:
    // Reads up to the count of frames as interleaved stereo floats; 0 at the
    // end.
    using Reader = std::function<size_t(float* stereo, size_t frames)>;

    // A file of `frames` frames (or the most a count holds, when it does not
    // say) at `rate`.
    PlaySource(int rate, long long frames, Reader read)
        : rate_(rate), frames_(frames), read_(std::move(read)) {}
    // The demo.
    PlaySource();

    int Rate() const { return rate_; }
    long long Frames() const { return frames_; }
    size_t Read(float* stereo, size_t frames);

  private:
    int rate_;
    long long frames_;
    Reader read_;
    std::vector<float> demo_;
    size_t position_ = 0;
};

}  // namespace mirelo_device
