/*
 * Packs float samples into the little-endian bytes of a WAV's data and gives the size and header
 * terms of each subtype. PackSamples picks the routine by subtype and appends to the caller's
 * string. Nothing is kept between calls, so a long sound can be packed block by block into one
 * string or several.
 */
#include "wav_writer.h"

#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace mirelo_device {
namespace {

// Pack16 and the float formats copy values in the machine's byte order; PackWhole shifts its bytes
// out and does not depend on it.
static_assert(std::endian::native == std::endian::little, "floats are copied as they lie");

// Rounding half up by truncating a positive number keeps the loop free of
// calls and branches; the samples are within [-1, 1] already.
void PackWhole(const float* samples, size_t count, int bits, std::string* bytes) {
    const double scale = std::ldexp(1.0, bits - 1);
    const auto top = static_cast<int64_t>(scale) - 1;
    const size_t width = static_cast<size_t>(bits / 8);
    const size_t start = bytes->size();
    bytes->resize(start + count * width);
    char* to = bytes->data() + start;
    for (size_t i = 0; i < count; ++i) {
        // Adding `scale` keeps the value positive, so the cast rounds down. At 8 bits, 0.5 gives
        // 192.5, then 192 - 128 = 64, stored as 192. A sample of 1.0 gives 128, one step too high,
        // hence the cap at 127.
        int64_t whole = static_cast<int64_t>(samples[i] * scale + scale + 0.5);
        whole = std::min(whole - static_cast<int64_t>(scale), top);
        if (bits == 8) whole += 128;  // WAV's 8-bit samples are unsigned
        for (size_t b = 0; b < width; ++b) *to++ = static_cast<char>(whole >> (8 * b));
    }
}

// The same rounding in float with fixed constants: -1.0 gives 0.5, then 0 - 32768 = -32768, while
// 1.0 reaches 32768 and is capped at 32767.
void Pack16(const float* samples, size_t count, std::string* bytes) {
    const size_t start = bytes->size();
    bytes->resize(start + 2 * count);
    char* to = bytes->data() + start;
    for (size_t i = 0; i < count; ++i) {
        int v = static_cast<int>(samples[i] * 32768.0f + 32768.5f) - 32768;
        auto word = static_cast<int16_t>(std::min(v, 32767));
        // memcpy because `to` may be at an odd address when `bytes` already held something.
        std::memcpy(to + 2 * i, &word, 2);
    }
}

}  // namespace

int WavSampleBytes(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_U8:
            return 1;
        case SF_FORMAT_PCM_16:
            return 2;
        case SF_FORMAT_PCM_24:
            return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4;
        case SF_FORMAT_DOUBLE:
            return 8;
        default:
            return 0;
    }
}

WavSamples WavSamplesOf(int subtype) {
    return WavSamples{8 * WavSampleBytes(subtype),
                      subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE};
}

// `count` is single samples, not frames: a stereo frame counts as two. A subtype for which
// WavSampleBytes gives 0 appends nothing.
void PackSamples(int subtype, const float* samples, size_t count, std::string* bytes) {
    switch (subtype) {
        case SF_FORMAT_PCM_U8:
            return PackWhole(samples, count, 8, bytes);
        case SF_FORMAT_PCM_16:
            return Pack16(samples, count, bytes);
        case SF_FORMAT_PCM_24:
            return PackWhole(samples, count, 24, bytes);
        case SF_FORMAT_PCM_32:
            return PackWhole(samples, count, 32, bytes);
        case SF_FORMAT_FLOAT:
            bytes->append(reinterpret_cast<const char*>(samples), count * sizeof(float));
            return;
        case SF_FORMAT_DOUBLE:
            for (size_t i = 0; i < count; ++i) {
                double d = samples[i];
                bytes->append(reinterpret_cast<const char*>(&d), sizeof d);
            }
            return;
        default:
            return;
    }
}

}  // namespace mirelo_device
