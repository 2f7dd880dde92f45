// The raw-frame-buffer escape: what the display driver reports for the
// configured width, and when it answers nothing at all.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>

#include "canvas.h"
#include "core/device.h"

namespace sim::testing {
namespace {

class FrameBufferEscape : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/mirelo-gdi-escape-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        screen_ = MakeSurface(PixelFormat::Rgb565, 4, 4);
        // The DC is given the address of screen_, which is a member so that it outlives the DC
        // destroyed in TearDown.
        dc_ = gdi::CreateSurfaceDC(&screen_);
    }
    void TearDown() override {
        gdi::DestroySurfaceDC(dc_);
        std::filesystem::remove_all(home_);
    }

    // Only the refusal and the frame buffer width vary. The screen height stays 640, which is
    // where the expected cyPixels comes from.
    void UseDevice(bool refused, int framebufferWidth) {
        device::Config config;
        config.home = home_;
        config.screenWidth = 480;
        config.screenHeight = 640;
        config.framebufferRefused = refused;
        config.framebufferWidth = framebufferWidth;
        device::SetForTesting(config);
    }

    std::filesystem::path home_;
    Surface screen_;
    HDC dc_ = nullptr;
};

TEST_F(FrameBufferEscape, ReportsTheConfiguredWidthOrNothing) {
    struct Case {
        const char* name;
        bool refused;
        int width;
        int escape;
        int outSize;
        int result;
    } cases[] = {
        {"VGA width", false, 480, GETRAWFRAMEBUFFER, 24, 1},
        {"one pixel narrower", false, 479, GETRAWFRAMEBUFFER, 24, 1},
        {"QVGA width", false, 240, GETRAWFRAMEBUFFER, 24, 1},
        {"larger record is fine", false, 480, GETRAWFRAMEBUFFER, 64, 1},
        {"driver refuses", true, 0, GETRAWFRAMEBUFFER, 24, 0},
        {"record too small", false, 480, GETRAWFRAMEBUFFER, 23, 0},
        {"some other escape", false, 480, 0x00020002, 24, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseDevice(c.refused, c.width);
        // As large as the biggest outSize in the table, and filled with a marker byte so that any
        // write by the driver shows.
        char out[64];
        std::memset(out, 0xAB, sizeof out);
        ASSERT_EQ(ExtEscape(dc_, c.escape, 0, nullptr, c.outSize, out), c.result);
        if (c.result == 0) {
            // A refused call must leave the whole buffer untouched, not just return 0.
            for (char byte : out) ASSERT_EQ(static_cast<unsigned char>(byte), 0xAB);
            continue;
        }
        // Copied out because a char array need not be aligned for the record's int fields.
        RawFrameBufferInfo info;
        std::memcpy(&info, out, sizeof info);
        EXPECT_EQ(info.wFormat, FORMAT_565);
        EXPECT_EQ(info.wBPP, 16);
        EXPECT_EQ(info.cxStride, 2);
        // Two bytes per pixel with no padding between rows: width 480 gives 960, and 479 gives 958
        // without being rounded up.
        EXPECT_EQ(info.cyStride, 2 * c.width);
        EXPECT_EQ(info.cxPixels, c.width);
        EXPECT_EQ(info.cyPixels, 640);
        // Reads the width from byte 16 without going through the struct, which pins the binary
        // layout that callers rely on.
        int cxPixelsAtItsOffset;
        std::memcpy(&cxPixelsAtItsOffset, out + 16, sizeof cxPixelsAtItsOffset);
        EXPECT_EQ(cxPixelsAtItsOffset, c.width);
        // Byte 24 is the first one after the record. It must survive even when the caller offers
        // 64 bytes.
        EXPECT_EQ(static_cast<unsigned char>(out[24]), 0xAB) << "nothing past the record";
    }
}

// The memory DC holds only its default bitmap, yet gets the same answer as the surface DC.
TEST_F(FrameBufferEscape, AnyDcReachesTheDriver) {
    UseDevice(false, 480);
    HDC memory = CreateCompatibleDC(dc_);
    RawFrameBufferInfo info{};
    EXPECT_EQ(ExtEscape(memory, GETRAWFRAMEBUFFER, 0, nullptr, sizeof info,
                        reinterpret_cast<char*>(&info)),
              1);
    EXPECT_EQ(info.cxPixels, 480);
    // The size is sufficient here, so the null output pointer alone causes the refusal.
    EXPECT_EQ(ExtEscape(dc_, GETRAWFRAMEBUFFER, 0, nullptr, sizeof info, nullptr), 0);
    DeleteDC(memory);
}

}  // namespace
}  // namespace sim::testing
