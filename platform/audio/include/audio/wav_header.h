// The header of the WAV files the device writes (its capture of the sound,
// and both builds of the tool's render, byte for byte the same): up to 16 bits the plain form,
// wider whole numbers the extensible one, floats the IEEE float tag with its fact chunk.
#pragma once

#include <cstdint>
#include <string>

namespace sim::audio {

struct WavSamples {
    int bits = 16;  // 8 (unsigned), 16, 24 or 32 whole; 32 or 64 float
    bool isFloat = false;
    int Bytes() const { return bits / 8; }
};

// The header for `frames` frames (-1: not known, which readers take as "up
// to the end"). With `growable`, 36 bytes are set aside after the RIFF
// header: a junk chunk that becomes the 64-bit sizes of RF64 once the data
// passes what 32 bits count, so that a header written again later keeps its
// size. Without it, a known length too long for 32 bits is RF64 from the
// start.
std::string WavHeader(int rate, int channels, WavSamples samples, long long frames, bool growable);

// Whether `frames` of this format need RF64's sizes.
bool WavNeedsRf64(int channels, WavSamples samples, long long frames);

}  // namespace sim::audio
