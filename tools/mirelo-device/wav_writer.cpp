/*
 * Builds WAV headers as byte strings and packs float samples into the bytes that follow them;
 * opening and writing the file is left to the caller. WavHeader first settles whether the sizes
 * fit in 32 bits, then joins the RIFF or RF64 start, the optional 36-byte slot, the format chunks
 * and the head of the data chunk. PackSamples picks a packing loop by subtype and appends to what
 * the string holds. Both take the sample width from the same subtype, so they must be given the
 * same one.
 */
#include "wav_writer.h"

#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "wav_tags.h"

namespace mirelo_device {
namespace {

using wav::kTagExtensible;
using wav::kTagFloat;
using wav::kTagPcm;
// Stands in a 32-bit size field when the length is not known, or when the ds64 chunk holds the
// real one.
constexpr uint32_t kUnknown32 = 0xFFFFFFFF;
// Three 64-bit numbers and one 32-bit count: 3 * 8 + 4. With the chunk's 8-byte head this makes
// the 36 bytes of the slot.
constexpr uint32_t kDs64Size = 28;

static_assert(std::endian::native == std::endian::little, "floats are copied as they lie");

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

bool IsFloat(int subtype) {
    return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
}

// "fmt " and, for floats, "fact" (with `frames32`, the length or unknown).
std::string FormatChunks(int rate, int channels, int subtype, uint32_t frames32) {
    const uint32_t bytes = static_cast<uint32_t>(WavSampleBytes(subtype));
    const bool extensible = !IsFloat(subtype) && bytes > 2;
    std::string chunk = "fmt ";
    // The plain fields take 16 bytes. Floats add a 2-byte extension length (18), and the
    // extensible form adds that length and 22 bytes more (40). What is appended below must match
    // this number, or readers look for the next chunk in the wrong place.
    Put32(&chunk, extensible ? 40 : IsFloat(subtype) ? 18 : 16);
    Put16(&chunk, extensible ? kTagExtensible : IsFloat(subtype) ? kTagFloat : kTagPcm);
    Put16(&chunk, static_cast<uint32_t>(channels));
    Put32(&chunk, static_cast<uint32_t>(rate));
    Put32(&chunk, static_cast<uint32_t>(rate) * static_cast<uint32_t>(channels) * bytes);
    Put16(&chunk, static_cast<uint32_t>(channels) * bytes);
    Put16(&chunk, 8 * bytes);
    if (IsFloat(subtype)) {
        Put16(&chunk, 0);  // no extension
        chunk += "fact";
        Put32(&chunk, 4);
        Put32(&chunk, frames32);
    } else if (extensible) {
        // The 22 bytes that follow: 2 of valid bits, 4 of speaker mask, 2 of format tag and the
        // 14-byte tail.
        Put16(&chunk, 22);
        Put16(&chunk, 8 * bytes);                  // every bit is valid
        Put32(&chunk, channels == 2 ? 0x3 : 0x4);  // front left and right, or centre
        Put16(&chunk, kTagPcm);
        chunk.append(reinterpret_cast<const char*>(wav::kSubFormatTail),
                     sizeof wav::kSubFormatTail);
    }
    return chunk;
}

// A negative count would turn into a huge unsigned one, so callers check for -1 first.
uint64_t DataBytes(int channels, int subtype, long long frames) {
    return static_cast<uint64_t>(frames) * static_cast<uint64_t>(channels) *
           static_cast<uint64_t>(WavSampleBytes(subtype));
}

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
        // Adding scale makes the number positive, so that the cast rounds down for negative
        // samples too. In 8 bits, -1.5 steps becomes -1.5 + 128 + 0.5 = 127, and 127 - 128 = -1. A
        // sample of 1.0 comes to 128, one past the highest step, and is held at 127.
        int64_t whole = static_cast<int64_t>(samples[i] * scale + scale + 0.5);
        whole = std::min(whole - static_cast<int64_t>(scale), top);
        if (bits == 8) whole += 128;  // WAV's 8-bit samples are unsigned
        for (size_t b = 0; b < width; ++b) *to++ = static_cast<char>(whole >> (8 * b));
    }
}

// PackWhole's rounding for 16 bits, in float and int: 1.0 gives 65536.5, cut to 65536, less 32768
// is 32768, held at 32767.
void Pack16(const float* samples, size_t count, std::string* bytes) {
    const size_t start = bytes->size();
    bytes->resize(start + 2 * count);
    char* to = bytes->data() + start;
    for (size_t i = 0; i < count; ++i) {
        int v = static_cast<int>(samples[i] * 32768.0f + 32768.5f) - 32768;
        auto word = static_cast<int16_t>(std::min(v, 32767));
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

// The limit is 4294966271 bytes of data. In 16-bit stereo, at 4 bytes a frame, 1073741567 frames
// still fit and one more needs RF64. An unknown length does not ask for it.
bool WavNeedsRf64(int channels, int subtype, long long frames) {
    // The RIFF size counts the header's chunks too; a little room for them.
    return frames >= 0 && DataBytes(channels, subtype, frames) > kUnknown32 - 1024;
}

std::string WavHeader(int rate, int channels, int subtype, long long frames, bool growable) {
    const bool known = frames >= 0;
    const bool rf64 = WavNeedsRf64(channels, subtype, frames);
    const uint64_t data = known ? DataBytes(channels, subtype, frames) : 0;
    const std::string format = FormatChunks(
        rate, channels, subtype, known && !rf64 ? static_cast<uint32_t>(frames) : kUnknown32);
    // The slot has the same size as JUNK and as ds64, so a growable header for one format has one
    // length whatever the frame count: 80 bytes for 16-bit PCM, against 44 without the slot.
    // Writing it again at the end therefore does not touch the samples.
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

// The count is of single samples, not frames, so stereo passes twice its frames. A subtype that
// WavSampleBytes gives 0 for appends nothing.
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
