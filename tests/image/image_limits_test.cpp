// Skin files that lie about their sizes: a decoder must not take a size that
// the file states on trust and reserve memory for it before reading.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "image_files.h"
#include "shell/image_decoders.h"

namespace sim::testing {
namespace {

// The most address space this process has held at once, in bytes.
uint64_t PeakAddressSpace() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmPeak:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    }
    return 0;
}

// A valid 1 x 1 PNG with a chunk header after IHDR that announces `length`
// bytes of `chunk`, followed by only a few bytes: the file is 60 bytes long.
Bytes PngClaimingChunk(const char* chunk, uint32_t length) {
    PngImage image;
    image.width = 1;
    image.height = 1;
    image.colourType = 2;  // RGB
    image.rows = {{1, 2, 3}};
    Bytes png = PngBytes(image);
    constexpr size_t kAfterHeader = 8 + 12 + 13;
    Bytes claim = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                   static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    claim.insert(claim.end(), chunk, chunk + 4);
    claim.insert(claim.end(), {'s', 's', 's', 's'});
    png.resize(kAfterHeader);
    png.insert(png.end(), claim.begin(), claim.end());
    return png;
}

TEST(ImageLimits, PngChunkLengthIsNotTakenOnTrust) {
    // Found by the png fuzz target: an sPLT chunk claiming 1.9 GB made
    // libpng ask for all of it before finding that the file ends.
    for (const char* chunk : {"sPLT", "tEXt", "zTXt"}) {
        SCOPED_TRACE(chunk);
        Bytes png = PngClaimingChunk(chunk, 0x73737273);
        uint64_t before = PeakAddressSpace();
        Surface picture;
        EXPECT_FALSE(image::DecodePng(png.data(), png.size(), &picture));
        EXPECT_LT(PeakAddressSpace() - before, uint64_t{256} << 20);
    }
}

}  // namespace
}  // namespace sim::testing
