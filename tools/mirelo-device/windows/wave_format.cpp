/*
 * Finds the sound in a WAV file and turns its bytes into stereo floats. FindWavLayout walks the
 * chunks through a read callback, passes the format chunk to DecodeFormat, and stops at the data
 * chunk with its place and usable length. ToStereoFloat then converts raw frames by that format,
 * and relies on DecodeFormat having turned away the widths and channel counts it cannot handle.
 * The two checking functions return an empty string for success or a message for people, and fill
 * their result only on success.
 */
#include "wave_format.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// By its path: the fuzz target looks for headers in this folder only.
#include "audio/wav_tags.h"

namespace mirelo_device_windows {
namespace {

namespace wav = sim::audio::wav;

constexpr size_t kPlainFormatBytes = 16;
constexpr size_t kExtensibleFormatBytes = 40;
constexpr uint32_t kUnknownSize = 0xFFFFFFFF;
// A header that walks past this many chunks before its sound is not read.
constexpr int kMostChunks = 1000;

uint64_t Little64(const unsigned char* bytes) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// Takes at most 4 bytes, last one first, so that the first ends up lowest: 44 AC 00 00 in hex is
// 44100.
uint32_t Little(const unsigned char* bytes, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// Whole numbers are scaled to run from -1 to just under 1; floats keep their value, even outside
// that range. They are copied with memcpy because a sample may start at an address not aligned for
// its type.
double Sample(const unsigned char* at, const SampleFormat& format) {
    if (format.kind == SampleKind::Float) {
        if (format.bits == 32) {
            float value;
            std::memcpy(&value, at, sizeof value);
            return value;
        }
        double value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    switch (format.bits) {
        case 8:
            // 8-bit samples are unsigned with silence at 128: 0 gives -1 and 255 gives 127 / 128.
            return (static_cast<int>(at[0]) - 128) / 128.0;
        case 16:
            return static_cast<int16_t>(Little(at, 2)) / 32768.0;
        case 24:
            // Moving the three bytes to the top of the word puts their sign bit where int32_t has
            // its own. FF FF FF becomes FFFFFF00, which is -256, and -256 / 2^31 is one 24-bit
            // step below zero.
            return static_cast<int32_t>(Little(at, 3) << 8) / 2147483648.0;
        default:
            return static_cast<int32_t>(Little(at, 4)) / 2147483648.0;
    }
}

}  // namespace

std::string DecodeFormat(const unsigned char* bytes, size_t size, SampleFormat* format) {
    if (size < kPlainFormatBytes) return "its format chunk is cut short";
    uint32_t tag = Little(bytes, 2);
    SampleFormat read;
    read.channels = static_cast<int>(Little(bytes + 2, 2));
    uint32_t rate = Little(bytes + 4, 4);
    uint32_t blockAlign = Little(bytes + 12, 2);
    read.bits = static_cast<int>(Little(bytes + 14, 2));
    // The extensible form keeps the real tag at byte 24, followed by a fixed tail. Once the tail
    // matches, that tag replaces the outer one and passes through the same checks as a plain
    // header's.
    if (tag == wav::kTagExtensible) {
        if (size < kExtensibleFormatBytes) return "its extensible format chunk is cut short";
        if (std::memcmp(bytes + 26, wav::kSubFormatTail, sizeof wav::kSubFormatTail) != 0) {
            return "its samples are of a kind other than PCM or float";
        }
        tag = Little(bytes + 24, 2);
    }
    if (tag == wav::kTagPcm &&
        (read.bits == 8 || read.bits == 16 || read.bits == 24 || read.bits == 32)) {
        read.kind = SampleKind::Integer;
    } else if (tag == wav::kTagFloat && (read.bits == 32 || read.bits == 64)) {
        read.kind = SampleKind::Float;
    } else {
        return "only PCM of 8, 16, 24 or 32 bits and 32- or 64-bit float are read here";
    }
    if (read.channels < 1 || read.channels > 2) {
        return "has " + std::to_string(read.channels) +
               " channels; only mono and stereo are taken (mix it down to stereo first)";
    }
    // The rate is compared before it becomes an int, so a huge one is refused here instead of
    // turning negative.
    if (rate < kLowestRate || rate > kHighestRate) {
        return "sample rate " + std::to_string(rate) + " Hz is outside " +
               std::to_string(kLowestRate) + " to " + std::to_string(kHighestRate) + " Hz";
    }
    read.rate = static_cast<int>(rate);
    // ToStereoFloat steps by BytesPerFrame, so a file that pads its samples to a wider frame would
    // be read out of step.
    if (blockAlign != static_cast<uint32_t>(read.BytesPerFrame())) {
        return "its frames are not the size its samples make";
    }
    *format = read;
    return {};
}

std::string FindWavLayout(const ReadAt& read, uint64_t fileSize, WavLayout* layout) {
    unsigned char riff[12];
    if (read(0, riff, sizeof riff) != sizeof riff ||
        (std::memcmp(riff, "RIFF", 4) != 0 && std::memcmp(riff, "RF64", 4) != 0) ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        return "not a WAV file; only WAV files are read here";
    }
    const bool rf64 = std::memcmp(riff, "RF64", 4) == 0;
    uint64_t rf64Data = 0;
    bool haveFormat = false;
    WavLayout found;
    uint64_t at = sizeof riff;
    for (int chunks = 0; chunks < kMostChunks; ++chunks) {
        unsigned char head[8];
        if (read(at, head, sizeof head) != sizeof head) {
            return haveFormat ? "a WAV file without sound data"
                              : "a WAV file without a format chunk";
        }
        const uint32_t size = Little(head + 4, 4);
        const uint64_t body = at + sizeof head;
        if (std::memcmp(head, "ds64", 4) == 0 && rf64) {
            unsigned char sizes[16];
            if (size < sizeof sizes || read(body, sizes, sizeof sizes) != sizeof sizes) {
                return "its RF64 sizes are cut short";
            }
            // The first 8 bytes are the RIFF size, the next 8 the data size. The data chunk uses
            // this one only when its own size field is all ones.
            rf64Data = Little64(sizes + 8);
        } else if (std::memcmp(head, "fmt ", 4) == 0) {
            unsigned char bytes[kExtensibleFormatBytes] = {};
            // At most 40 bytes are read, all that DecodeFormat looks at. A longer chunk is still
            // skipped by its full size below.
            const size_t wanted = std::min<size_t>(size, sizeof bytes);
            if (read(body, bytes, wanted) != wanted) return "its format chunk is cut short";
            std::string problem = DecodeFormat(bytes, wanted, &found.format);
            if (!problem.empty()) return problem;
            haveFormat = true;
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (!haveFormat) return "a WAV file without a format chunk before its sound data";
            // The comparison keeps the unsigned subtraction from wrapping when the file ends at or
            // before the body.
            const uint64_t there = fileSize > body ? fileSize - body : 0;
            uint64_t counted = rf64 && size == kUnknownSize ? rf64Data : size;
            // A stream's writer could not know the length: the sound runs to the end.
            if (!rf64 && size == kUnknownSize) counted = there;
            found.dataAt = body;
            // If the header counts 1000 bytes and 600 are there, the sound is 600 bytes and marked
            // as cut short. A plain RIFF of unknown length was set to what is there, so it is not
            // marked.
            found.cutShort = counted > there;
            found.dataBytes = std::min(counted, there);
            *layout = found;
            return {};
        }
        // The size leaves out the padding byte: a chunk at 12 of size 5 has its body at 20 and the
        // next chunk at 26. The sum is made in 64 bits, so a size near 4 GB does not wrap it back
        // to an earlier chunk.
        at = body + size + (size & 1);  // chunks start on even offsets
        if (at >= fileSize) {
            return haveFormat ? "a WAV file without sound data"
                              : "a WAV file without a format chunk";
        }
    }
    return "a WAV file with too many chunks before its sound data";
}

// The caller provides whole frames in bytes and room for two floats a frame in stereo. Mono is
// decoded once and written to both sides.
void ToStereoFloat(const unsigned char* bytes, size_t frames, const SampleFormat& format,
                   float* stereo) {
    const size_t sampleBytes = static_cast<size_t>(format.bits / 8);
    const size_t frameBytes = static_cast<size_t>(format.BytesPerFrame());
    for (size_t i = 0; i < frames; ++i) {
        const unsigned char* frame = bytes + i * frameBytes;
        double left = Sample(frame, format);
        double right = format.channels == 1 ? left : Sample(frame + sampleBytes, format);
        stereo[2 * i] = static_cast<float>(left);
        stereo[2 * i + 1] = static_cast<float>(right);
    }
}

}  // namespace mirelo_device_windows
