// Surfaces: Allocate gives black pixels whether the memory is new or the
// surface's own from before.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/surface.h"

namespace sim {
namespace {

// Looks at bytes, not pixels, so one check serves both formats. It is also true for an empty
// surface, which is why the test asserts the size first.
bool AllZero(const Surface& s) {
    return std::all_of(s.Pixels(), s.Pixels() + s.Size(), [](uint8_t b) { return b == 0; });
}

TEST(Surface, AllocateIsBlackInNewMemoryAndInItsOwn) {
    struct Case {
        const char* name;
        // A width of 0 skips the first drawing, so Allocate starts from an untouched Surface.
        int firstWidth, firstHeight;  // drawn all white first
        int width, height;
        PixelFormat format;
    } cases[] = {
        {"small, new", 0, 0, 7, 3, PixelFormat::Rgb565},
        {"a screen's worth, new", 0, 0, 480, 640, PixelFormat::Rgb565},
        {"larger than the system's blocks, new", 0, 0, 1024, 1024, PixelFormat::Rgb888},
        {"the same size again", 480, 640, 480, 640, PixelFormat::Rgb565},
        {"smaller, in its own memory", 480, 640, 100, 100, PixelFormat::Rgb888},
        {"larger than its own memory", 100, 100, 480, 640, PixelFormat::Rgb565},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface s;
        if (c.firstWidth > 0) {
            s.Allocate(c.firstWidth, c.firstHeight, c.format);
            // Filling with 0xFF makes any byte that the second Allocate fails to clear show up as
            // nonzero.
            std::fill(s.Pixels(), s.Pixels() + s.Size(), uint8_t{0xFF});
        }
        s.Allocate(c.width, c.height, c.format);
        // The size must follow the new dimensions even when memory is reused: going from 480 by
        // 640 to 100 by 100 leaves 10000 pixels' worth of bytes, not 307200.
        ASSERT_EQ(s.data.size(), static_cast<size_t>(c.width) * c.height * BytesPerPixel(c.format));
        EXPECT_TRUE(AllZero(s));
    }
}

}  // namespace
}  // namespace sim
