// Real-time pacing for outputs that have no clock of their own.
#pragma once

#include <time.h>

#include <cstddef>

namespace sim::audio {

class Pacer {
  public:
    explicit Pacer(int sampleRate);
    // Sleeps until the moment frame number `frame` (counted from the first
    // call's moment) is due.
    void WaitFor(size_t frame);

  private:
    int rate_;
    bool started_ = false;
    timespec start_{};
};

}  // namespace sim::audio
