// The codec processor against the definition of its sound: steady gains of
// tones from the shelving formulas, the clip, and how a change of setting
// arrives.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "audio/processor.h"

namespace {

using sim::wave::Record;
using sim::wave::State;

// Checks sim::audio::Processor against a separate calculation of the sound that the codec's state
// should give. Tone makes the input, the processor changes it in place, and Amplitude measures one
// frequency of the result for comparison with Expected, which builds its answer from Shelf. The
// processor learns its settings through a callback and a context pointer: Fixed hands back one
// unchanging state, while ReadDriver also counts the calls and lets a test change the state
// midway. The context is a plain pointer, so the state must outlive the processor.
State Fixed(void* context) {
    return *static_cast<const State*>(context);
}

// The volume holds left in its low 16 bits and right in its high 16 bits; the default is full
// volume on both.
State Make(Record record, uint32_t volume = 0xFFFFFFFF) {
    State state;
    state.record = record;
    state.volume = volume;
    return state;
}

// The response of a slope-1 shelf at `hz`, evaluated from the textbook
// coefficients on the unit circle.
std::complex<double> Shelf(bool low, double gainDb, double midpoint, double hz, double rate) {
    // The formulas take the square root of the linear gain, hence 40 and not 20: +18 dB gives
    // about 2.82, whose square is the gain of 7.94 far inside the shelf.
    double a = std::pow(10.0, gainDb / 40), w0 = 2 * std::numbers::pi * midpoint / rate;
    // For a slope of 1 the general expression under the root shrinks to 2, which is why no slope
    // appears here.
    double cs = std::cos(w0), alpha = std::sin(w0) / 2 * std::sqrt(2.0),
           r = 2 * std::sqrt(a) * alpha;
    double b[3], den[3];
    if (low) {
        b[0] = a * ((a + 1) - (a - 1) * cs + r);
        b[1] = 2 * a * ((a - 1) - (a + 1) * cs);
        b[2] = a * ((a + 1) - (a - 1) * cs - r);
        den[0] = (a + 1) + (a - 1) * cs + r;
        den[1] = -2 * ((a - 1) + (a + 1) * cs);
        den[2] = (a + 1) + (a - 1) * cs - r;
    } else {
        // The high shelf mirrors the low one: the terms with the cosine change sign, so the boost
        // moves to the other side of the midpoint.
        b[0] = a * ((a + 1) + (a - 1) * cs + r);
        b[1] = -2 * a * ((a - 1) + (a + 1) * cs);
        b[2] = a * ((a + 1) + (a - 1) * cs - r);
        den[0] = (a + 1) - (a - 1) * cs + r;
        den[1] = 2 * ((a - 1) - (a + 1) * cs);
        den[2] = (a + 1) - (a - 1) * cs - r;
    }
    // One sample of delay at this frequency is a turn by this angle on the unit circle; two
    // samples are its square. Putting both into the filter's fraction gives gain and phase
    // together.
    std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * hz / rate), z2 = z1 * z1;
    return (b[0] + b[1] * z1 + b[2] * z2) / (den[0] + den[1] * z1 + den[2] * z2);
}

// What the device's definition gives for input phasors (l, r) at `hz`.
void Expected(const State& s, double hz, double rate, std::complex<double> l,
              std::complex<double> r, std::complex<double>* outL, std::complex<double>* outR) {
    auto clamp = [](int v, int lo, int hi) { return std::min(std::max(v, lo), hi); };
    // The bytes are signed: 0xF4 is -12, and 0x80 is -128, which the limit raises to -12.
    int bass = clamp(static_cast<int8_t>(s.record[3]), -12, 12);
    int treble = clamp(static_cast<int8_t>(s.record[4]), -12, 12);
    int depth = clamp(static_cast<int8_t>(s.record[5]), 0, 8);
    // There is no lower limit here because zero and anything below it mean silence, decided
    // further down.
    int phones = std::min<int>(static_cast<int8_t>(s.record[7]), 8);
    double volL = (s.volume & 0xFFFF) / 65535.0, volR = (s.volume >> 16) / 65535.0;
    // A step of bass or treble is 1.5 dB, so 12 is +18 dB. The two shelves act one after the
    // other, so their responses multiply.
    std::complex<double> h =
        Shelf(true, 1.5 * bass, 250, hz, rate) * Shelf(false, 1.5 * treble, 4000, hz, rate);
    std::complex<double> left = l * volL * h, right = r * volR * h;
    // The 3D depth widens only the difference between the channels: 0 leaves it alone and 8
    // multiplies it by 3. Volume is applied before this split, so unequal volumes turn part of a
    // mid tone into side.
    std::complex<double> mid = (left + right) / 2.0,
                         side = (left - right) / 2.0 * (1 + depth / 4.0);
    // Headphones lose 3 dB for each step below 8: 5 gives -9 dB and 1 gives -21 dB.
    double g = phones <= 0 ? 0 : std::pow(10.0, -3.0 * (8 - phones) / 20);
    *outL = g * (mid + side);
    *outR = g * (mid - side);
}

// The amplitude of `hz` in one channel of the output, over its last half
// second (whole cycles for whole frequencies).
double Amplitude(const std::vector<float>& out, int channel, double hz, double rate) {
    // The earlier part is left out because the filters are still settling there and would blur the
    // steady gain.
    size_t frames = out.size() / 2, n = static_cast<size_t>(rate / 2), from = frames - n;
    std::complex<double> sum = 0;
    for (size_t i = from; i < frames; ++i) {
        sum += static_cast<double>(out[2 * i + channel]) *
               std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(i) / rate);
    }
    // A real tone splits equally between its positive and negative frequency and the sum catches
    // one of them, hence the 2.
    return 2 * std::abs(sum) / static_cast<double>(n);
}

std::vector<float> Tone(double hz, double rate, double seconds, double left, double right) {
    size_t frames = static_cast<size_t>(rate * seconds);
    std::vector<float> samples(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        double v = std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate);
        samples[2 * i] = static_cast<float>(left * v);
        samples[2 * i + 1] = static_cast<float>(right * v);
    }
    return samples;
}

double Db(double amplitude) {
    return 20 * std::log10(amplitude);
}

TEST(Processor, SteadyTonesGetTheGainsOfTheShelvesThe3DAndTheVolumes) {
    const struct {
        const char* name;
        Record record;
        uint32_t volume;
    } kSettings[] = {
        {"flat", {0, 0, 0, 0, 0, 0, 0, 8, 0}, 0xFFFFFFFF},
        {"bass +12", {0, 0, 0, 12, 0, 0, 0, 8, 0}, 0xFFFFFFFF},
        {"bass -12", {0, 0, 0, 0xF4, 0, 0, 0, 8, 0}, 0xFFFFFFFF},
        {"bass 100 counts as 12", {0, 0, 0, 100, 0, 0, 0, 8, 0}, 0xFFFFFFFF},
        {"bass -128 counts as -12", {0, 0, 0, 0x80, 0, 0, 0, 8, 0}, 0xFFFFFFFF},
        {"treble +12", {0, 0, 0, 0, 12, 0, 0, 8, 0}, 0xFFFFFFFF},
        {"treble -7", {0, 0, 0, 0, 0xF9, 0, 0, 8, 0}, 0xFFFFFFFF},
        {"3D 8", {0, 0, 0, 0, 0, 8, 0, 8, 0}, 0xFFFFFFFF},
        {"3D 20 counts as 8", {0, 0, 0, 0, 0, 20, 0, 8, 0}, 0xFFFFFFFF},
        {"3D -3 counts as 0", {0, 0, 0, 0, 0, 0xFD, 0, 8, 0}, 0xFFFFFFFF},
        {"headphones 5", {0, 0, 0, 0, 0, 0, 0, 5, 0}, 0xFFFFFFFF},
        {"headphones 1", {0, 0, 0, 0, 0, 0, 0, 1, 0}, 0xFFFFFFFF},
        {"headphones 30 counts as 8", {0, 0, 0, 0, 0, 0, 0, 30, 0}, 0xFFFFFFFF},
        {"factory", {0, 1, 2, 5, 4, 3, 6, 5, 0}, 0xFFFFFFFF},
        {"left half, right full", {0, 0, 0, 3, 0xFE, 4, 0, 7, 0}, 0xFFFF8000},
        {"left full, right a quarter", {0, 0, 0, 0, 0, 2, 0, 8, 0}, 0x4000FFFF},
        {"bytes 0 1 2 6 8 change nothing", {0xFF, 0x80, 0x7F, 4, 2, 1, 0xAA, 6, 0x55}, 0xFFFFFFFF},
    };
    const double kFrequencies[] = {50, 100, 250, 1000, 4000, 8000, 12000};
    // The filter coefficients depend on the sample rate, so a processor that assumed one rate
    // would fail at the other.
    for (double rate : {48000.0, 44100.0}) {
        for (const auto& setting : kSettings) {
            State state = Make(setting.record, setting.volume);
            for (double hz : kFrequencies) {
                // Equal channels put the tone wholly into mid, opposite ones wholly into side, so
                // the 3D path is tried on its own.
                for (int sign : {1, -1}) {
                    SCOPED_TRACE(::testing::Message()
                                 << setting.name << ", " << hz << " Hz, "
                                 << (sign > 0 ? "mid" : "side") << ", " << rate << " Hz");
                    // The level is low enough that the clip plays no part: even a gain of 8 brings
                    // 0.01 only to 0.08.
                    std::vector<float> samples = Tone(hz, rate, 0.75, 0.01, 0.01 * sign);
                    sim::audio::Processor processor(static_cast<int>(rate), Fixed, &state);
                    processor.Process(samples.data(), samples.size() / 2);
                    std::complex<double> l, r;
                    Expected(state, hz, rate, 0.01, 0.01 * sign, &l, &r);
                    // Only the sizes are compared, in decibels; the phase that Expected also
                    // yields is not checked.
                    EXPECT_NEAR(Db(Amplitude(samples, 0, hz, rate)), Db(std::abs(l)), 0.1);
                    EXPECT_NEAR(Db(Amplitude(samples, 1, hz, rate)), Db(std::abs(r)), 0.1);
                }
            }
        }
    }
}

TEST(Processor, HeadphonesAtZeroOrBelowAndVolumeZeroAreSilent) {
    // Headphones at 0, headphones at -16 (0xF0) and a volume of 0 on both channels. The boosts in
    // these states must not leak through, and the samples must equal zero, not merely be small.
    for (State state : {Make({0, 0, 0, 12, 12, 8, 0, 0, 0}), Make({0, 0, 0, 0, 0, 0, 0, 0xF0, 0}),
                        Make({0, 0, 0, 12, 0, 0, 0, 8, 0}, 0)}) {
        std::vector<float> samples = Tone(100, 48000, 0.2, 0.9, -0.7);
        sim::audio::Processor processor(48000, Fixed, &state);
        processor.Process(samples.data(), samples.size() / 2);
        for (float s : samples) ASSERT_EQ(s, 0.0f);
    }
}

TEST(Processor, ClipsToPlusMinusOneAndRecoversFromBrokenSamples) {
    // Bass +18 dB and a tripled side, on a tone whose opposite channels make it all side.
    State loud = Make({0, 0, 0, 12, 0, 8, 0, 8, 0});
    std::vector<float> samples = Tone(60, 48000, 0.5, 0.9, -0.9);
    // These are the left and right samples of frame 500. A recursive filter feeds its output back,
    // so a NaN that reached its memory would spoil everything after it.
    samples[1000] = NAN;
    samples[1001] = INFINITY;
    sim::audio::Processor processor(48000, Fixed, &loud);
    processor.Process(samples.data(), samples.size() / 2);
    float highest = 0;
    for (float s : samples) {
        ASSERT_TRUE(std::isfinite(s));
        ASSERT_LE(std::fabs(s), 1.0f);
        highest = std::max(highest, std::fabs(s));
    }
    EXPECT_EQ(highest, 1.0f);  // it did clip: about +25 dB on 0.9
    // Past the broken samples, the sound is the same as without them.
    std::vector<float> clean = Tone(60, 48000, 0.5, 0.9, -0.9);
    sim::audio::Processor reference(48000, Fixed, &loud);
    reference.Process(clean.data(), clean.size() / 2);
    // Frame 500 is long past at the end of 24000 frames, so whatever the repair disturbed has died
    // away.
    EXPECT_NEAR(samples.back(), clean.back(), 1e-4);
}

// A state that the test changes while the processor runs, and a count of
// the reads.
struct Driver {
    State state;
    int reads = 0;
};

State ReadDriver(void* context) {
    auto* driver = static_cast<Driver*>(context);
    ++driver->reads;
    return driver->state;
}

// Finds the largest jump between neighbouring frames of one channel, for frames from `from` up to
// but not including `to`. A sudden change of gain shows up as such a jump.
double LargestStep(const std::vector<float>& s, size_t from, size_t to, int channel) {
    double step = 0;
    for (size_t i = from + 1; i < to; ++i) {
        step = std::max(step, std::fabs(double(s[2 * i + channel]) - s[2 * (i - 1) + channel]));
    }
    return step;
}

TEST(Processor, AChangeIsHeardWithinOneBlockAndRampsWithoutAStep) {
    const int rate = 48000;
    const struct {
        const char* name;
        State after;
    } kChanges[] = {
        {"bass +12", Make({0, 0, 0, 12, 0, 0, 0, 8, 0})},
        {"treble +12", Make({0, 0, 0, 0, 12, 0, 0, 8, 0})},
        {"3D 8", Make({0, 0, 0, 0, 0, 8, 0, 8, 0})},
        {"headphones 2", Make({0, 0, 0, 0, 0, 0, 0, 2, 0})},
        {"volume left off", Make({0, 0, 0, 0, 0, 0, 0, 8, 0}, 0xFFFF0000)},
    };
    for (const auto& change : kChanges) {
        SCOPED_TRACE(change.name);
        Driver driver{Make({0, 0, 0, 0, 0, 0, 0, 8, 0})};
        sim::audio::Processor processor(rate, ReadDriver, &driver);
        // A block may last 5 ms at most, 240 frames at this rate, since the settings are expected
        // to be read at least that often.
        ASSERT_LE(processor.BlockFrames(), static_cast<size_t>(rate / 200));
        // A bass tone and a quiet bright one, unequal in the two channels;
        // the change comes at a peak of the bass, where a jump of gain
        // would show as a step.
        std::vector<float> samples = Tone(80, rate, 1.0, 0.1, 0.05);
        // The bright tone has opposite signs in the channels, so it is pure side: a change of
        // treble or of 3D depth has something to act on.
        std::vector<float> top = Tone(3000, rate, 1.0, 0.01, -0.01);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] += top[i];
        // The starting state is flat at full volume and passes samples through unchanged, so the
        // first frame that differs from this copy marks where the change is heard.
        std::vector<float> original = samples;
        // A cycle of 80 Hz is 600 frames, so 20 cycles are 12000 and a quarter more is 150.
        size_t half = 12150;  // frames: a quarter of a bass cycle past the 20th
        processor.Process(samples.data(), half);
        int readsBefore = driver.reads;
        driver.state = change.after;
        processor.Process(samples.data() + 2 * half, samples.size() / 2 - half);
        // At least one read per 240 frames: (48000 - 12150) / 240 gives 149.
        EXPECT_GE(driver.reads - readsBefore, (rate - static_cast<int>(half)) / (rate / 200));

        // Heard in the very next block...
        size_t onset = half;
        while (onset < samples.size() / 2 && samples[2 * onset] == original[2 * onset] &&
               samples[2 * onset + 1] == original[2 * onset + 1]) {
            ++onset;
        }
        EXPECT_LE(onset, half + 2);
        // ...and no step between samples larger than the sound's own steps
        // once the new setting holds.
        size_t end = samples.size() / 2;
        for (int channel : {0, 1}) {
            // The allowed step comes from the sound itself: the larger of its steps before the
            // change and in the last quarter second, when the new setting has settled.
            double own = std::max(LargestStep(samples, end - rate / 4, end, channel),
                                  LargestStep(samples, 0, half, channel));
            // The window starts one frame early so that the jump from the last old frame to the
            // first new one is included, and it runs for 20 ms. The margin is 2 percent.
            EXPECT_LE(LargestStep(samples, half - 1, half + rate / 50, channel), own * 1.02)
                << "channel " << channel;
        }
    }
}

}  // namespace
