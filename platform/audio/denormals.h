// Within its scope, the floating-point unit treats denormal numbers as zero
// and flushes denormal results to zero: a filter's decaying tail would
// otherwise run on the slow path of the processor for a while after a loud
// passage.
#pragma once

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace sim::audio {

class DenormalsFlushed {
  public:
#if defined(__SSE__)
    DenormalsFlushed() : saved_(_mm_getcsr()) {
        _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero);
    }
    ~DenormalsFlushed() {
        _mm_setcsr(saved_);
    }
#else
    DenormalsFlushed() = default;
#endif
    DenormalsFlushed(const DenormalsFlushed&) = delete;
    DenormalsFlushed& operator=(const DenormalsFlushed&) = delete;

  private:
#if defined(__SSE__)
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    unsigned saved_;
#endif
};

}  // namespace sim::audio
