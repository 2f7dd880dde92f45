/*
 * Packs float samples into a file's own format, adding them after whatever the string already
 * holds. PackSamples picks the path: floats are copied or widened without being held to a range,
 * while whole numbers pass through HeldToRange and are rounded, 16-bit ones in a loop of their
 * own.
 */
#include "audio/wav_writer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace sim::audio {
namespace {

static_assert(std::endian::native == std::endian::little, "floats are copied as they lie");

// What is not a number is silence; the rest is held to [-1, 1].
float HeldToRange(float x) {
    // A NaN fails this comparison and both below, and so ends as 0.
    if (x >= -1.0f && x <= 1.0f) return x;
    if (x > 1.0f) return 1.0f;
    return x < -1.0f ? -1.0f : 0.0f;
}

// Rounding half up by truncating a positive number keeps the loop free of
// calls and branches.
void PackWhole(const float* samples, size_t count, int bits, std::string* bytes) {
    const double scale = std::ldexp(1.0, bits - 1);
    const auto top = static_cast<int64_t>(scale) - 1;
    const size_t width = static_cast<size_t>(bits / 8);
    const size_t start = bytes->size();
    bytes->resize(start + count * width);
    char* to = bytes->data() + start;
    for (size_t i = 0; i < count; ++i) {
        // Adding the scale makes the value positive, so truncation rounds down: at 16 bits, −1.5
        // steps becomes 32767 and then −1. At 32 bits the sum reaches 2^32, hence the 64-bit
        // integer.
        int64_t whole = static_cast<int64_t>(HeldToRange(samples[i]) * scale + scale + 0.5);
        // Full scale has no positive counterpart: 1.0 at 24 bits would be 8388608 and is held to
        // 8388607.
        whole = std::min(whole - static_cast<int64_t>(scale), top);
        if (bits == 8) whole += 128;  // WAV's 8-bit samples are unsigned
        for (size_t b = 0; b < width; ++b) *to++ = static_cast<char>(whole >> (8 * b));
    }
}

void Pack16(const float* samples, size_t count, std::string* bytes) {
    const size_t start = bytes->size();
    bytes->resize(start + 2 * count);
    // Taken after the resize, which may move the buffer.
    char* to = bytes->data() + start;
    for (size_t i = 0; i < count; ++i) {
        int v = static_cast<int>(HeldToRange(samples[i]) * 32768.0f + 32768.5f) - 32768;
        auto word = static_cast<int16_t>(std::min(v, 32767));
        std::memcpy(to + 2 * i, &word, 2);
    }
}

}  // namespace

void PackSamples(WavSamples samples, const float* in, size_t count, std::string* bytes) {
    if (samples.isFloat && samples.bits == 32) {
        bytes->append(reinterpret_cast<const char*>(in), count * sizeof(float));
    } else if (samples.isFloat) {
        for (size_t i = 0; i < count; ++i) {
            double d = in[i];
            bytes->append(reinterpret_cast<const char*>(&d), sizeof d);
        }
    } else if (samples.bits == 16) {
        Pack16(in, count, bytes);
    } else {
        PackWhole(in, count, samples.bits, bytes);
    }
}

}  // namespace sim::audio
