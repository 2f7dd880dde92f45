// The bass and treble shelves: second-order shelving sections with slope 1,
// designed by the bilinear transform with the gain's midpoint at f0.
#pragma once

namespace sim::audio {

// Coefficients of one section, divided by a0:
// y = b0 x + b1 x[-1] + b2 x[-2] - a1 y[-1] - a2 y[-2].
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

enum class ShelfKind { Low, High };

// One shelf at a fixed midpoint and sample rate, whose gain may change: the
// frequency terms are worked out once, so a new gain costs a square root and
// an exponential (a gain ramp recomputes it every frame).
class ShelfDesign {
  public:
    ShelfDesign(ShelfKind kind, double sampleRate, double midpointHz);
    Biquad At(double gainDb) const;

  private:
    ShelfKind kind_;
    double cosine_;
    double alpha_;
};

}  // namespace sim::audio
