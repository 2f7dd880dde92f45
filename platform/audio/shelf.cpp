#include "audio/shelf.h"

#include <cmath>
#include <numbers>

namespace sim::audio {

ShelfDesign::ShelfDesign(ShelfKind kind, double sampleRate, double midpointHz) : kind_(kind) {
    double w0 = 2 * std::numbers::pi * midpointHz / sampleRate;
    cosine_ = std::cos(w0);
    // With slope 1 the bandwidth term sqrt((A + 1/A)(1/S - 1) + 2) is sqrt(2).
    alpha_ = std::sin(w0) / 2 * std::numbers::sqrt2;
}

Biquad ShelfDesign::At(double gainDb) const {
    double a = std::pow(10.0, gainDb / 40);
    double root = 2 * std::sqrt(a) * alpha_;
    double plus = (a + 1), minus = (a - 1);
    // The high shelf is the low shelf with the sign of the cosine terms
    // turned over.
    double c = kind_ == ShelfKind::Low ? cosine_ : -cosine_;
    double b0 = a * (plus - minus * c + root);
    double b1 = 2 * a * (minus - plus * c);
    double b2 = a * (plus - minus * c - root);
    double a0 = plus + minus * c + root;
    double a1 = -2 * (minus + plus * c);
    double a2 = plus + minus * c - root;
    if (kind_ == ShelfKind::High) {
        b1 = -b1;
        a1 = -a1;
    }
    return Biquad{b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

}  // namespace sim::audio
