// What the screen shows: the panel from the shipped skin, its five knobs at
// the device's values, pixel for pixel at 16 bits a pixel.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>

#include "device.h"

namespace e2e {
namespace {

Image DecodeJpeg(const std::filesystem::path& file) {
    FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) throw std::runtime_error("cannot open " + file.string());
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, in);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    Image image;
    image.width = static_cast<int>(info.output_width);
    image.height = static_cast<int>(info.output_height);
    std::vector<unsigned char> row(static_cast<size_t>(image.width) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        for (int x = 0; x < image.width; ++x)
            image.rgb.push_back((row[x * 3] << 16) | (row[x * 3 + 1] << 8) | row[x * 3 + 2]);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(in);
    return image;
}

uint16_t To565(uint32_t rgb) {
    return static_cast<uint16_t>(((rgb >> 8) & 0xF800) | ((rgb >> 5) & 0x07E0) |
                                 ((rgb >> 3) & 0x1F));
}

constexpr uint32_t kMagenta = 0xFF00FF;
constexpr int kTop[5] = {75, 162, 243, 329, 407};  // portrait rows of the sliders

// The client area the program should show: the panel background from skin
// row 20 down, with the knob picture over it at each knob's place.
std::vector<uint16_t> ExpectedPanel(const Image& skin, const int (&knobOffset)[5], int width,
                                    int height) {
    std::vector<uint16_t> panel(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) panel[y * width + x] = To565(skin.At(x, y + 20));
    for (int i = 0; i < 5; ++i) {
        int left = 24 + knobOffset[i];  // the portrait knob's left edge
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 48; ++x) {
                uint32_t pixel = skin.At(x, y);
                if (pixel == kMagenta) continue;
                panel[(kTop[i] + y) * width + left + x] = To565(pixel);
            }
    }
    return panel;
}

struct KnobCase {
    const char* record;
    const char* volume;
    int knobOffset[5];
};

TEST(Screen, ThePanelShowsTheSkinWithTheKnobsAtTheDevicesValues) {
    // Volume 0x8000, HpVol 4, t3D 2, Treble 4, Bass 5 give offsets 192, 195,
    // 85, 171, 171 on the 342-pixel usable portrait track.
    for (const KnobCase& c :
         {KnobCase{"000000000000000000", "00000000", {0, 0, 0, 0, 0}},
          KnobCase{"000000050402000400", "80008000", {192, 195, 85, 171, 171}}}) {
        SCOPED_TRACE(c.record);
        Device device;
        device.Must({"codec-set", c.record, c.volume});
        device.Start();
        Json status = device.WaitForPanel();
        Json client = status["windows"][0]["client"];
        int left = client[0], top = client[1], width = client[2], height = client[3];
        ASSERT_EQ(width, 480);

        Image skin = DecodeJpeg(MireloPath().parent_path() / "skin.jpg");
        std::vector<uint16_t> expected = ExpectedPanel(skin, c.knobOffset, width, height);
        Image shot = device.Screenshot();
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (To565(shot.At(left + x, top + y)) != expected[y * width + x]) ++wrong;
        EXPECT_EQ(wrong, 0) << "pixels that differ from the composed panel";
    }
}

}  // namespace
}  // namespace e2e
