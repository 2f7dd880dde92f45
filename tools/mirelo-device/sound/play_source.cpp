/*
 * Serves frames from the reader callback if one was given, otherwise from the demo in memory.
 */
#include "play_source.h"

#include <algorithm>

#include "audio/demo.h"

namespace mirelo_device {

PlaySource::PlaySource() : rate_(sim::audio::kDemoRate), demo_(sim::audio::DemoSound()) {
    frames_ = static_cast<long long>(demo_.size() / 2);
}

size_t PlaySource::Read(float* stereo, size_t frames) {
    if (read_) return read_(stereo, frames);
    // Both are frames, not floats; 0 once the demo is used up.
    size_t n = std::min(frames, demo_.size() / 2 - position_);
    std::copy_n(demo_.begin() + static_cast<long>(2 * position_), 2 * n, stereo);
    position_ += n;
    return n;
}

}  // namespace mirelo_device
