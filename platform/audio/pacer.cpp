/*
 * Turns a frame count into an absolute deadline on the monotonic clock, so oversleeping in one
 * wait does not delay the later ones.
 */
#include "pacer.h"

#include <cerrno>

namespace sim::audio {

Pacer::Pacer(int sampleRate) : rate_(sampleRate) {}

void Pacer::WaitFor(size_t frame) {
    if (!started_) {
        clock_gettime(CLOCK_MONOTONIC, &start_);
        started_ = true;
    }
    // Whole seconds and the rest are converted apart, because frame * 1000000000 would overflow in
    // a long run: frame 72000 at 48000 gives 1 s + 500000000 ns.
    long long ns = static_cast<long long>(frame / rate_) * 1000000000LL +
                   static_cast<long long>(frame % rate_) * 1000000000LL / rate_;
    timespec due = start_;
    due.tv_sec += static_cast<time_t>(ns / 1000000000LL);
    due.tv_nsec += static_cast<long>(ns % 1000000000LL);
    if (due.tv_nsec >= 1000000000L) {
        due.tv_nsec -= 1000000000L;
        ++due.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
    }
}

}  // namespace sim::audio
