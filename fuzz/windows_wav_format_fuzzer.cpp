// The Windows tool's reading of a WAV file: the input is the whole file,
// whose chunks are walked to its sound data; the samples found there are
// converted to the codec's floats and packed back in the format the file's
// chunk names.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/wav_writer.h"
#include "wave_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mirelo_device_windows;
    WavLayout layout;
    const auto read = [&](uint64_t offset, void* to, size_t bytes) -> size_t {
        if (offset >= size) return 0;
        const size_t n = std::min<size_t>(bytes, size - static_cast<size_t>(offset));
        std::memcpy(to, data + offset, n);
        return n;
    };
    if (!FindWavLayout(read, size, &layout).empty()) return 0;
    if (layout.dataAt > size || layout.dataAt + layout.dataBytes > size) __builtin_trap();
    const size_t frames =
        static_cast<size_t>(layout.dataBytes) / static_cast<size_t>(layout.format.BytesPerFrame());
    std::vector<float> stereo(2 * frames);
    ToStereoFloat(data + layout.dataAt, frames, layout.format, stereo.data());
    std::string bytes;
    sim::audio::PackSamples({layout.format.bits, layout.format.kind == SampleKind::Float},
                            stereo.data(), stereo.size(), &bytes);
    return 0;
}
