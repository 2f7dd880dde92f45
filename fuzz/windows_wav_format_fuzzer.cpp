// The Windows tool's reading of a WAV file's format chunk and samples: the
// first 40 bytes are the chunk, the rest the sound data, converted to the
// codec's floats and back in the format the chunk names.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "wave_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mirelo_device_windows;
    constexpr size_t kChunk = 40;
    SampleFormat format;
    if (!DecodeFormat(data, size < kChunk ? size : kChunk, &format).empty()) return 0;
    if (size <= kChunk) return 0;
    const size_t frames = (size - kChunk) / static_cast<size_t>(format.BytesPerFrame());
    std::vector<float> stereo(2 * frames);
    ToStereoFloat(data + kChunk, frames, format, stereo.data());
    SampleFormat out = format;
    out.channels = 2;
    std::vector<unsigned char> bytes(frames * static_cast<size_t>(out.BytesPerFrame()));
    FromStereoFloat(stereo.data(), frames, out, bytes.data());
    return 0;
}
