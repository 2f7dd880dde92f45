/*
 * Builds the bytes in front of a WAV file's samples as one string, every number little-endian.
 * WavHeader first settles whether the length is known and whether it needs 64-bit sizes, then has
 * FormatChunks describe the samples, since the RIFF size depends on how long that description is.
 * An unknown length puts the all-ones value in the 32-bit size fields.
 */
#include "audio/wav_header.h"

#include "audio/wav_tags.h"

namespace sim::audio {
namespace {

using wav::kTagExtensible;
using wav::kTagFloat;
using wav::kTagPcm;
constexpr uint32_t kUnknown32 = 0xFFFFFFFF;
constexpr uint32_t kDs64Size = 28;

void Put16(std::string* out, uint32_t v) {
    out->push_back(static_cast<char>(v & 0xFF));
    out->push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(std::string* out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<char>(v >> shift));
}

void Put64(std::string* out, uint64_t v) {
    Put32(out, static_cast<uint32_t>(v));
    Put32(out, static_cast<uint32_t>(v >> 32));
}

// "fmt " and, for floats, "fact" (with `frames32`, the length or unknown).
std::string FormatChunks(int rate, int channels, WavSamples samples, uint32_t frames32) {
    const auto bytes = static_cast<uint32_t>(samples.Bytes());
    const bool extensible = !samples.isFloat && bytes > 2;
    std::string chunk = "fmt ";
    // The chunk's size leaves out its own 8 bytes of name and size: 16 plain, 18 with an extension
    // length of zero, 40 with that length and the 22 bytes it announces.
    Put32(&chunk, extensible ? 40 : samples.isFloat ? 18 : 16);
    Put16(&chunk, extensible ? kTagExtensible : samples.isFloat ? kTagFloat : kTagPcm);
    Put16(&chunk, static_cast<uint32_t>(channels));
    Put32(&chunk, static_cast<uint32_t>(rate));
    Put32(&chunk, static_cast<uint32_t>(rate) * static_cast<uint32_t>(channels) * bytes);
    Put16(&chunk, static_cast<uint32_t>(channels) * bytes);
    Put16(&chunk, 8 * bytes);
    if (samples.isFloat) {
        Put16(&chunk, 0);  // no extension
        chunk += "fact";
        Put32(&chunk, 4);
        Put32(&chunk, frames32);
    } else if (extensible) {
        Put16(&chunk, 22);
        Put16(&chunk, 8 * bytes);                  // every bit is valid
        Put32(&chunk, channels == 2 ? 0x3 : 0x4);  // front left and right, or centre
        // Whole numbers alone take this form, so the identifier begins with the PCM tag; the tail
        // completes its 16 bytes.
        Put16(&chunk, kTagPcm);
        chunk.append(reinterpret_cast<const char*>(wav::kSubFormatTail),
                     sizeof wav::kSubFormatTail);
    }
    return chunk;
}

// Widened before multiplying, so the product can pass 32 bits. A negative count would wrap to a
// huge one, so callers test for it first.
uint64_t DataBytes(int channels, WavSamples samples, long long frames) {
    return static_cast<uint64_t>(frames) * static_cast<uint64_t>(channels) *
           static_cast<uint64_t>(samples.Bytes());
}

}  // namespace

// An unknown length answers no. For stereo 32-bit float, 8 bytes a frame, the first count to need
// RF64 is 536870784.
bool WavNeedsRf64(int channels, WavSamples samples, long long frames) {
    // The RIFF size counts the header's chunks too; a little room for them.
    return frames >= 0 && DataBytes(channels, samples, frames) > kUnknown32 - 1024;
}

std::string WavHeader(int rate, int channels, WavSamples samples, long long frames, bool growable) {
    const bool known = frames >= 0;
    const bool rf64 = WavNeedsRf64(channels, samples, frames);
    const uint64_t data = known ? DataBytes(channels, samples, frames) : 0;
    const std::string format = FormatChunks(
        rate, channels, samples, known && !rf64 ? static_cast<uint32_t>(frames) : kUnknown32);
    // The slot takes 36 bytes whether it holds junk or sizes, so a growable header can be
    // rewritten in place without moving the samples. For float it is 94 bytes: 12 of RIFF, 36 of
    // slot, 38 of format and fact, 8 of data header.
    const bool slot = growable || rf64;
    // RIFF's size counts "WAVE" and everything after it.
    const uint64_t riff = 4 + (slot ? 8 + kDs64Size : 0) + format.size() + 8 + data;
    std::string header = rf64 ? "RF64" : "RIFF";
    Put32(&header, !known || rf64 ? kUnknown32 : static_cast<uint32_t>(riff));
    header += "WAVE";
    if (slot) {
        header += rf64 ? "ds64" : "JUNK";
        Put32(&header, kDs64Size);
        Put64(&header, rf64 ? riff : 0);
        Put64(&header, rf64 ? data : 0);
        Put64(&header, rf64 ? static_cast<uint64_t>(frames) : 0);
        Put32(&header, 0);  // no table of other chunks' sizes
    }
    header += format;
    header += "data";
    Put32(&header, !known || rf64 ? kUnknown32 : static_cast<uint32_t>(data));
    return header;
}

}  // namespace sim::audio
