// Small WAV files for the tool's tests, made byte by byte so that a header
// can say what a real one would not: more data than there is, or the
// unknown length a stream's writer leaves.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace testing_support {

inline void Put16(std::string* out, uint32_t v) {
    out->push_back(static_cast<char>(v & 0xFF));
    out->push_back(static_cast<char>(v >> 8 & 0xFF));
}

inline void Put32(std::string* out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A 48 kHz WAV of `channels` channels: `samples` already packed, `tag` 1
// (PCM) or 3 (float) of `bits`; the RIFF and data sizes are `riffSize` and
// `dataSize` when given, else the true ones.
inline std::string Wav(const std::string& samples, int channels, int tag, int bits,
                       int64_t riffSize = -1, int64_t dataSize = -1) {
    const uint32_t frame = static_cast<uint32_t>(channels * bits / 8);
    std::string fmt;
    Put16(&fmt, static_cast<uint32_t>(tag));
    Put16(&fmt, static_cast<uint32_t>(channels));
    Put32(&fmt, 48000);
    Put32(&fmt, 48000 * frame);
    Put16(&fmt, frame);
    Put16(&fmt, static_cast<uint32_t>(bits));
    std::string body = "WAVEfmt ";
    Put32(&body, static_cast<uint32_t>(fmt.size()));
    body += fmt + "data";
    Put32(&body, static_cast<uint32_t>(dataSize >= 0 ? dataSize : int64_t(samples.size())));
    body += samples;
    std::string file = "RIFF";
    Put32(&file, static_cast<uint32_t>(riffSize >= 0 ? riffSize : int64_t(body.size())));
    return file + body;
}

// `frames` frames of a quiet 440 Hz tone at 48 kHz, 16-bit, the same on
// every channel.
inline std::string ToneSamples(int channels, int frames) {
    std::string samples;
    for (int i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(3000 * std::sin(2 * M_PI * 440 * i / 48000.0));
        for (int c = 0; c < channels; ++c) Put16(&samples, static_cast<uint16_t>(v));
    }
    return samples;
}

}  // namespace testing_support
