// SHLoadImageFile: each format to the right pixels, the format told by
// content, and every kind of bad file refused with null and nothing leaked.
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <functional>
#include <string>

#include "core/text.h"
#include "gdi/gdi_internal.h"
#include "image_files.h"

namespace sim::testing {
namespace {

// Checks that SHLoadImageFile turns BMP, PNG and JPEG files into Rgb888 bitmaps with the right
// pixels, and gives null for files it must refuse. A test builds a Picture, encodes it with the
// helpers of image_files.h, writes it through Put into the fixture's temporary folder and hands
// the path to ExpectLoads, which loads, compares and frees. Damaged files are made by cutting or
// patching good ones, so that each differs from a loadable file in one respect. The fixture counts
// live bitmaps before and after each test, so a refused file that leaves a bitmap behind fails the
// test too.
constexpr uint32_t kMagenta = 0xFF00FF;
// One step of red away from kMagenta. The BMP and PNG tests compare with tolerance 0, so a loader
// that merged or rounded the two would fail.
constexpr uint32_t kOneOffMagenta = 0xFE00FF;

// Calls `colour` along each row, rows from the top, because Picture::At finds a pixel at y * width
// + x.
Picture Filled(int width, int height, const std::function<uint32_t(int, int)>& colour) {
    Picture p{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) p.pixels.push_back(colour(x, y));
    }
    return p;
}

// Six colours that matter to a skin, in a 3 x 2 picture (rows need padding
// at every depth).
Picture SkinColours() {
    return {3, 2, {kMagenta, kOneOffMagenta, 0x000000, 0xFFFFFF, 0x123456, 0x89ABCD}};
}

// `row` holds packed samples, so its length follows from width, channels and depth, rounded up to
// whole bytes: 10 one-bit grey pixels take 2 bytes, 3 RGBA pixels of 8 bits take 12.
PngImage OneRowPng(int width, int colourType, int bitDepth, Bytes row) {
    PngImage image;
    image.width = width;
    image.height = 1;
    image.colourType = colourType;
    image.bitDepth = bitDepth;
    image.rows = {std::move(row)};
    return image;
}

// The largest difference in any one channel, not the sum: 0x3366CC against 0x3465CC gives 1. Bits
// above the low 24 are ignored.
int ChannelDistance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift : {0, 8, 16}) {
        // Both sides become signed before the subtraction; unsigned, a darker minus a lighter
        // channel would wrap to a huge number.
        int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        worst = std::max(worst, std::abs(d));
    }
    return worst;
}

class ImageLoader : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the folder's final name over the X's, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/mirelo-image-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        start_ = gdi::CountLiveObjects().bitmaps;
    }
    // Runs even when a test stopped at a fatal assertion. If ExpectLoads gave up on a wrong size
    // or pixel, its bitmap was not deleted, so the count here fails as well; look at the earlier
    // failure first.
    void TearDown() override {
        EXPECT_EQ(gdi::CountLiveObjects().bitmaps, start_) << "a bitmap was left behind";
        std::filesystem::remove_all(dir_);
    }

    // The name is used as given, whatever the bytes are, which lets FormatIsToldByContentNotByName
    // pair an extension with another format.
    std::filesystem::path Put(const std::string& name, const Bytes& bytes) {
        auto path = dir_ / name;
        WriteFile(path, bytes);
        return path;
    }
    // The caller owns the bitmap and must pass it to DeleteObject, or TearDown reports it.
    static HBITMAP Load(const std::filesystem::path& path) {
        return SHLoadImageFile(FromUtf8(path.string()).c_str());
    }

    // Loads the file and compares it with `expected`, each channel within
    // `tolerance`; the bitmap is freed again.
    void ExpectLoads(const std::filesystem::path& path, const Picture& expected,
                     int tolerance = 0) {
        HBITMAP bitmap = Load(path);
        // A fatal assertion leaves only this helper, so a test that loops over cases goes on to
        // its next one.
        ASSERT_NE(bitmap, nullptr);
        // The surface belongs to the bitmap, so `s` is used only before DeleteObject below.
        const Surface& s = *gdi::BitmapSurface(bitmap);
        EXPECT_EQ(s.format, PixelFormat::Rgb888);
        // Fatal, because the loops run over the loaded size and expected.At would index past its
        // pixels if that were larger.
        ASSERT_EQ(s.width, expected.width);
        ASSERT_EQ(s.height, expected.height);
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < s.width; ++x) {
                uint32_t got = s.Row888(y)[x];
                // Stops at the first wrong pixel; a 480 x 610 picture could otherwise report
                // 292,800 failures.
                ASSERT_LE(ChannelDistance(got, expected.At(x, y)), tolerance)
                    << "pixel " << x << "," << y << ": " << std::hex << got << " instead of "
                    << expected.At(x, y);
            }
        }
        EXPECT_TRUE(DeleteObject(bitmap));
    }

    std::filesystem::path dir_;
    int start_ = 0;
};

TEST_F(ImageLoader, BmpAtEveryDepthAndRowOrder) {
    Picture colours = SkinColours();
    // Two colours over 10 columns, so the one-bit rows cross a byte.
    Picture twoColours = Filled(10, 2, [](int x, int y) { return (x + y) % 3 ? kMagenta : 0; });
    struct Case {
        const char* name;
        // A reference to one of the pictures above, which outlive the table.
        const Picture& picture;
        int bits;
        bool topDown;
        bool bitFields;
    } cases[] = {
        {"24 bits, bottom-up", colours, 24, false, false},
        {"24 bits, top-down", colours, 24, true, false},
        {"32 bits", colours, 32, false, false},
        {"32 bits with explicit masks", colours, 32, true, true},
        {"8-bit colour table", colours, 8, false, false},
        {"4-bit colour table", colours, 4, true, false},
        {"1-bit colour table", twoColours, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectLoads(Put("picture.bmp", BmpBytes(c.picture, c.bits, c.topDown, c.bitFields)),
                    c.picture);
    }
}

TEST_F(ImageLoader, PngOfEveryColourType) {
    // Alpha is 0, 0x80 and 0xFF in turn, yet the expected colours are the stored ones: alpha is
    // dropped, neither blended nor multiplied in.
    PngImage rgba =
        OneRowPng(3, PNG_COLOR_TYPE_RGB_ALPHA, 8,
                  {0xFF, 0x00, 0xFF, 0x00, 0x12, 0x34, 0x56, 0x80, 0xFE, 0x00, 0xFF, 0xFF});
    // Two pixels to a byte, high half first: entries 0, 1, 2, 3.
    PngImage palette = OneRowPng(4, PNG_COLOR_TYPE_PALETTE, 4, {0x01, 0x23});
    palette.palette = {0x000000, kMagenta, kOneOffMagenta, 0x445566};
    palette.transparency = {0xFF, 0x00};  // entry 1 transparent: its colour stays
    // Highest bit first: 1,0,1,1,0,0,0,0 from the first byte, then 0,1 from the second, whose last
    // six bits are padding.
    PngImage grey = OneRowPng(10, PNG_COLOR_TYPE_GRAY, 1, {0b10110000, 0b01000000});
    PngImage greyAlpha = OneRowPng(2, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {0x80, 0x00, 0x20, 0xFF});
    // Samples are two bytes, high byte first: FFFF 0000 8080, then 0000 FFFF 1234. The values are
    // chosen so that taking the high byte and rounding v / 257 agree: 0x1234 / 257 is 18.1, which
    // is 0x12 either way.
    PngImage deep =
        OneRowPng(2, PNG_COLOR_TYPE_RGB, 16,
                  {0xFF, 0xFF, 0x00, 0x00, 0x80, 0x80, 0x00, 0x00, 0xFF, 0xFF, 0x12, 0x34});
    auto w = [](int x) { return x ? 0xFFFFFFu : 0u; };
    // The interlaced picture is 9 x 9 so that it reaches past the 8 x 8 pattern in which PNG
    // interlaces. Its channels end at 8 * 0x1C = 0xE0, so none carries into the next.
    struct Case {
        const char* name;
        Bytes file;
        Picture expected;
    } cases[] = {
        {"8-bit RGB", PngBytes(SkinColours()), SkinColours()},
        {"interlaced RGB",
         PngBytes(Filled(9, 9, [](int x, int y) { return uint32_t(x * 0x1C0000 + y * 0x1C); }),
                  true),
         Filled(9, 9, [](int x, int y) { return uint32_t(x * 0x1C0000 + y * 0x1C); })},
        {"RGB with alpha dropped", PngBytes(rgba), {3, 1, {kMagenta, 0x123456, kOneOffMagenta}}},
        {"4-bit palette with a transparent entry",
         PngBytes(palette),
         {4, 1, {0x000000, kMagenta, kOneOffMagenta, 0x445566}}},
        {"1-bit grey",
         PngBytes(grey),
         {10, 1, {w(1), w(0), w(1), w(1), w(0), w(0), w(0), w(0), w(0), w(1)}}},
        {"grey with alpha", PngBytes(greyAlpha), {2, 1, {0x808080, 0x202020}}},
        {"16-bit RGB scaled to 8", PngBytes(deep), {2, 1, {0xFF0080, 0x00FF12}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectLoads(Put("picture.png", c.file), c.expected);
    }
}

TEST_F(ImageLoader, JpegDecodesCloseToWhatWasWritten) {
    // A lossy format: quality 100 keeps flat areas within a step or two.
    Picture flat = Filled(16, 16, [](int, int) { return 0x3366CCu; });
    ExpectLoads(Put("flat.jpg", JpegBytes(flat)), flat, 2);

    // The file has one channel, which must come back in all three. No colour conversion is
    // involved, hence the tighter tolerance.
    Picture greyFlat = Filled(8, 8, [](int, int) { return 0x808080u; });
    ExpectLoads(Put("grey.jpg", JpegBytes(greyFlat, true)), greyFlat, 1);

    // Top half red, bottom half blue, split on a block boundary: the rows
    // must come out in order and the colours stay apart.
    Picture bands = Filled(32, 32, [](int, int y) { return y < 16 ? 0xFF0000u : 0x0000FFu; });
    HBITMAP bitmap = Load(Put("bands.jpg", JpegBytes(bands)));
    ASSERT_NE(bitmap, nullptr);
    const Surface& s = *gdi::BitmapSurface(bitmap);
    // Rows 4 and 27 lie well away from the split at row 16, where smoothing of the subsampled
    // colour may mix red and blue.
    EXPECT_LE(ChannelDistance(s.Row888(4)[5], 0xFF0000), 3);
    EXPECT_LE(ChannelDistance(s.Row888(27)[20], 0x0000FF), 3);
    DeleteObject(bitmap);
}

// Works on its own copy, so one good file serves many cases. `keep` must not exceed the size, as
// resize would then append zeros.
Bytes Cut(Bytes bytes, size_t keep) {
    bytes.resize(keep);
    return bytes;
}

// Overwrites in place and never lengthens the file, so `at` plus the replacement must fit inside
// it.
Bytes Patched(Bytes bytes, size_t at, std::initializer_list<uint8_t> replacement) {
    std::copy(replacement.begin(), replacement.end(), bytes.begin() + at);
    return bytes;
}

// Colours that change at every pixel, so that every block holds real data.
Picture Noise(int width, int height) {
    return Filled(width, height, [](int x, int y) {
        // Unsigned arithmetic wraps by definition, so the picture is the same on every run.
        // Folding the high bits down mixes all three channels: (1, 0) gives 0x9E3779B1, then
        // 0x33880A after the fold and mask.
        uint32_t h = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u;
        return (h ^ (h >> 13)) & 0xFFFFFFu;
    });
}

TEST_F(ImageLoader, AJpegComesOutAsLibjpegMakesIt) {
    // Whatever the file's layout: subsampled or not, a height that ends
    // inside a block, restart markers at rows of blocks or within them.
    struct Case {
        const char* name;
        Picture picture;
        bool fullColour;
        bool grey = false;
        Restarts restarts = {};
    } cases[] = {
        {"the skin's size", Noise(480, 610), true},
        {"height not a multiple of a block", Noise(40, 613), true},
        {"one pixel wide", Noise(1, 700), true},
        {"subsampled colour", Noise(96, 610), false},
        {"restarts at every block row", Noise(480, 610), true, false, {1, 0}},
        {"restarts every three block rows, ending short", Noise(40, 613), true, false, {3, 0}},
        {"restarts in a grey picture", Noise(64, 300), true, true, {1, 0}},
        {"restarts within block rows", Noise(40, 400), true, false, {0, 3}},
        {"restarts in subsampled colour", Noise(96, 610), false, false, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes jpeg = JpegBytes(c.picture, c.grey, c.fullColour, c.restarts);
        // The reference comes from the same bytes, so the encoder's losses cancel out and the
        // match must be exact.
        ExpectLoads(Put("tall.jpg", jpeg), DecodedByLibjpeg(jpeg));
    }
}

// The offset of the `n`th restart marker of a JPEG's data.
size_t RestartMarker(const Bytes& jpeg, int n) {
    // `n` counts from 0 and drops only at a real marker, since `n-- == 0` is reached last. Coded
    // data cannot imitate one: there a 0xFF byte is followed by 0x00.
    for (size_t at = 0; at + 1 < jpeg.size(); ++at) {
        if (jpeg[at] == 0xFF && jpeg[at + 1] >= 0xD0 && jpeg[at + 1] <= 0xD7 && n-- == 0) return at;
    }
    ADD_FAILURE() << "no restart marker " << n;
    return 0;
}

TEST_F(ImageLoader, AJpegDamagedAnywhereGivesNull) {
    // The library would pad a file cut short with grey and resynchronise at
    // a marker out of turn; the loader refuses both.
    Bytes jpeg = JpegBytes(Noise(480, 610), false, true);
    Bytes marked = JpegBytes(Noise(480, 610), false, true, {1, 0});
    size_t data = jpeg.size() / 20;  // past the header
    // 610 rows make 77 block rows and so 76 markers, and this is near their middle. Markers cycle
    // through D0 to D7, so number 38 is D6 and the D3 patched in below is out of turn.
    size_t middle = RestartMarker(marked, 38);
    // The two bytes cut last are the end marker, so that file has all its pixels and must still be
    // refused. In the meaningless codes, each FF 00 stands for one data byte FF; four give 32 one
    // bits, and no JPEG code consists of ones alone.
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"cut early in its rows", Cut(jpeg, jpeg.size() / 3)},
        {"cut late in its rows", Cut(jpeg, jpeg.size() - 400)},
        {"cut before its end marker", Cut(jpeg, jpeg.size() - 2)},
        {"an end marker early in its data", Patched(jpeg, data, {0xFF, 0xD9})},
        {"an end marker late in its data", Patched(jpeg, jpeg.size() - 300, {0xFF, 0xD9})},
        {"codes that mean nothing between restarts",
         Patched(marked, middle + 100, {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00})},
        {"a restart marker out of turn", Patched(marked, middle, {0xFF, 0xD3})},
        {"a restart marker lost", Patched(marked, middle, {0x00, 0x00})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(Put("damaged.jpg", c.file)), nullptr);
    }
}

// Eight colours side by side in two rows, each a block of `side` pixels.
Picture EightColours(int side) {
    static const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF,
                                       0x000000, 0x3366CC, 0xFF8000, 0x808080};
    // With side 8, pixel (17, 9) takes index 1 * 4 + 2 = 6, 0xFF8000. Each colour then fills whole
    // JPEG blocks, so no block mixes two.
    return Filled(4 * side, 2 * side,
                  [side](int x, int y) { return colours[(y / side) * 4 + x / side]; });
}

TEST_F(ImageLoader, JpegOfInksComesOutInItsColours) {
    // Made with ImageMagick from the eight colours in blocks of 8:
    //   convert colours.png -colorspace CMYK -sampling-factor 1x1 -quality 100 -strip
    // which writes Adobe's inverted YCCK.
    ExpectLoads(std::filesystem::path(IMAGE_FIXTURES) / "inks_adobe_ycck.jpg", EightColours(8), 3);

    Picture colours = EightColours(8);
    // The marker tells how inks are stored: white is four 255s in Adobe's CMYK but four 0s in the
    // plain form. A loader that treated both alike would get one of them inverted.
    for (auto [name, form] :
         {std::pair{"Adobe CMYK", InkJpeg::AdobeCmyk}, std::pair{"Adobe YCCK", InkJpeg::AdobeYcck},
          std::pair{"CMYK without Adobe's marker", InkJpeg::PlainCmyk}}) {
        SCOPED_TRACE(name);
        ExpectLoads(Put("inks.jpg", JpegInkBytes(colours, form)), colours, 3);
    }
}

TEST_F(ImageLoader, FormatIsToldByContentNotByName) {
    ExpectLoads(Put("skin.jpg", PngBytes(SkinColours())), SkinColours());
    ExpectLoads(Put("skin.png", BmpBytes(SkinColours(), 24)), SkinColours());
    Picture flat = Filled(8, 8, [](int, int) { return 0x3366CCu; });
    ExpectLoads(Put("skin.bmp", JpegBytes(flat)), flat, 2);
}

TEST_F(ImageLoader, FourThousandNinetySixPixelsIsStillFine) {
    // Every column has its own colour, 0 to 0xFFF, so a dropped or shifted one shows. The
    // 5000-pixel cases in BadFilesGiveNull are the refused side of the limit.
    Picture wide = Filled(4096, 1, [](int x, int) { return uint32_t(x); });
    ExpectLoads(Put("wide.bmp", BmpBytes(wide, 24)), wide);
}

TEST_F(ImageLoader, BadFilesGiveNull) {
    // Enough detail that half a JPEG misses real picture data.
    Picture busy = Filled(64, 64, [](int x, int y) { return uint32_t(x * 0x040000 + y * 0x0401); });
    Bytes jpeg = JpegBytes(busy);
    Bytes png = PngBytes(busy);
    Bytes bmp = BmpBytes(busy, 24);
    Picture tooWide = Filled(5000, 1, [](int, int) { return 0x808080u; });
    Picture tooTall = Filled(1, 5000, [](int, int) { return 0x808080u; });
    std::filesystem::create_directory(dir_ / "folder.jpg");

    // BMP fields are little-endian: header size at 14, width at 18, height at 22, planes at 26,
    // bits at 28, compression at 30. So {0x88, 0x13} is 5000, and 54 bytes are the headers without
    // pixels. The run-length case starts from an 8-bit file, the depth that compression type 1
    // belongs to. A row of `busy` is 64 * 3 = 192 bytes and needs no padding, so cutting one byte
    // loses pixel data.
    struct Case {
        const char* name;
        Bytes file;  // none written when empty and `write` is false
        // Tells a file that is absent from one that exists with no bytes.
        bool write;
    } cases[] = {
        {"missing file", {}, false},
        {"empty file", {}, true},
        {"not a picture", {'h', 'e', 'l', 'l', 'o', '\n'}, true},
        {"JPEG cut in half", Cut(jpeg, jpeg.size() / 2), true},
        {"JPEG with only its start marker", Cut(jpeg, 3), true},
        {"JPEG with a damaged header", Patched(jpeg, 3, {0x00, 0x00, 0x00, 0x00}), true},
        {"PNG cut in half", Cut(png, png.size() / 2), true},
        {"PNG with a damaged header", Patched(png, 16, {0x7F}), true},  // IHDR fails its CRC
        {"BMP cut in its pixels", Cut(bmp, bmp.size() - 1), true},
        {"BMP cut in its header", Cut(bmp, 30), true},
        {"BMP with a bad header size", Patched(bmp, 14, {7, 0, 0, 0}), true},
        {"BMP of 16 bits", Patched(bmp, 28, {16, 0}), true},
        {"BMP run-length compressed", Patched(BmpBytes(busy, 8), 30, {1, 0, 0, 0}), true},
        {"BMP of height 0", Patched(bmp, 22, {0, 0, 0, 0}), true},
        {"BMP of two planes", Patched(bmp, 26, {2, 0}), true},
        {"BMP 5000 pixels wide", BmpBytes(tooWide, 24), true},
        {"BMP 5000 pixels wide by its header alone", Patched(Cut(bmp, 54), 18, {0x88, 0x13}), true},
        {"BMP 5000 pixels tall, top-down", BmpBytes(tooTall, 24, true), true},
        {"PNG 5000 pixels wide", PngBytes(tooWide), true},
        {"JPEG 5000 pixels wide", JpegBytes(tooWide), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = dir_ / "bad.jpg";
        // Clears the previous case's file, so that a case which writes none really finds none;
        // removing an absent file is no error.
        std::filesystem::remove(path);
        if (c.write) WriteFile(path, c.file);
        EXPECT_EQ(Load(path), nullptr);
    }
    EXPECT_EQ(Load(dir_ / "folder.jpg"), nullptr) << "a folder";
    EXPECT_EQ(SHLoadImageFile(nullptr), nullptr);
}

}  // namespace
}  // namespace sim::testing
