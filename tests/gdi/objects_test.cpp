// DCs and bitmaps as objects: what a fresh DC holds, which format a
// compatible bitmap takes, the selection and deletion rules, bad handles and
// the live-object accounting.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "canvas.h"

namespace sim::testing {
namespace {

// What the colour setters return for a bad DC. RGB() leaves the top byte zero, so no real colour
// built with it can equal this value.
constexpr COLORREF kInvalidColour = 0xFFFFFFFF;

// Compares both counters, so a leaked DC cannot be hidden by an extra bitmap deletion or the
// reverse.
bool SameCounts(gdi::LiveObjects a, gdi::LiveObjects b) {
    return a.dcs == b.dcs && a.bitmaps == b.bitmaps;
}

TEST(GdiObjects, FreshMemoryDcHoldsMonochromeDefaultAndBlackOnWhite) {
    auto before = gdi::CountLiveObjects();
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(gdi::CountLiveObjects().dcs, before.dcs + 1);
    EXPECT_EQ(gdi::CountLiveObjects().bitmaps, before.bitmaps);  // the default is not counted

    HBITMAP mine = CreateBitmap(4, 4, 1, 1, nullptr);
    // SelectObject returns the bitmap it displaces, which is how the test gets hold of the default
    // one.
    auto held = static_cast<HBITMAP>(SelectObject(dc, mine));
    ASSERT_NE(held, nullptr);
    Surface* original = gdi::BitmapSurface(held);
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(original->format, PixelFormat::Mono1);
    EXPECT_EQ(original->width, 1);
    EXPECT_EQ(original->height, 1);

    // Each setter returns the previous colour. The first pair of calls therefore reads the
    // defaults, and the second pair reads back what the first pair stored.
    EXPECT_EQ(SetTextColor(dc, RGB(1, 2, 3)), RGB(0, 0, 0));
    EXPECT_EQ(SetBkColor(dc, RGB(4, 5, 6)), RGB(255, 255, 255));
    EXPECT_EQ(SetTextColor(dc, 0), RGB(1, 2, 3));
    EXPECT_EQ(SetBkColor(dc, 0), RGB(4, 5, 6));

    // The default may be put back, and then the caller's bitmap is free again.
    EXPECT_EQ(SelectObject(dc, held), mine);
    EXPECT_TRUE(DeleteObject(mine));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(SameCounts(gdi::CountLiveObjects(), before));
}

// A compatible bitmap follows the format of the bitmap its DC holds now, not that of the DC it was
// created from. So `fresh`, although made from the 565 window DC, still yields Mono1 through its
// default bitmap.
TEST(GdiObjects, CompatibleBitmapTakesTheFormatOfWhatTheModelDrawsInto) {
    Surface window = MakeSurface(PixelFormat::Rgb565, 8, 8);
    HDC windowDc = gdi::CreateSurfaceDC(&window);
    Canvas skin(MakeSurface(PixelFormat::Rgb888, 2, 2));
    Canvas backBuffer(MakeSurface(PixelFormat::Rgb565, 2, 2));
    HDC fresh = CreateCompatibleDC(windowDc);

    struct Case {
        const char* model;
        HDC dc;
        PixelFormat expected;
    } cases[] = {
        {"window DC", windowDc, PixelFormat::Rgb565},
        {"fresh memory DC", fresh, PixelFormat::Mono1},
        {"DC holding a loaded picture", skin.dc(), PixelFormat::Rgb888},
        {"DC holding a screen bitmap", backBuffer.dc(), PixelFormat::Rgb565},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // 5x3 matches none of the source surfaces, so a size copied from the DC's bitmap would be
        // noticed.
        HBITMAP bitmap = CreateCompatibleBitmap(c.dc, 5, 3);
        ASSERT_NE(bitmap, nullptr);
        Surface* surface = gdi::BitmapSurface(bitmap);
        EXPECT_EQ(surface->format, c.expected);
        EXPECT_EQ(surface->width, 5);
        EXPECT_EQ(surface->height, 3);
        EXPECT_TRUE(DeleteObject(bitmap));
    }
    DeleteDC(fresh);
    gdi::DestroySurfaceDC(windowDc);
}

TEST(GdiObjects, BadSizesAndFormatsAreRefused) {
    HDC dc = CreateCompatibleDC(nullptr);
    // Taken after the DC is created, so the comparison at the end covers only the bitmap calls,
    // while the DC is still alive.
    auto before = gdi::CountLiveObjects();
    EXPECT_EQ(CreateCompatibleBitmap(dc, -1, 4), nullptr);
    EXPECT_EQ(CreateCompatibleBitmap(dc, 4, 100000), nullptr);
    EXPECT_EQ(CreateBitmap(4, 4, 2, 1, nullptr), nullptr);  // two planes
    EXPECT_EQ(CreateBitmap(4, 4, 1, 8, nullptr), nullptr);
    EXPECT_EQ(CreateBitmap(-4, 4, 1, 1, nullptr), nullptr);
    // An empty size gives the shared 1x1 monochrome bitmap, nothing new.
    HBITMAP empty = CreateBitmap(0, 4, 1, 1, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(gdi::BitmapSurface(empty)->width, 1);
    // Deleting the shared bitmap reports success but leaves the counters as they were.
    EXPECT_TRUE(DeleteObject(empty));
    EXPECT_TRUE(SameCounts(gdi::CountLiveObjects(), before));
    DeleteDC(dc);
}

TEST(GdiObjects, MonochromeBitsAreReadAsRowsOfWholeWords) {
    // 10 pixels a row: two bytes of bits plus padding to the 16-bit boundary
    // is still two bytes; 17 pixels would need four.
    const uint8_t bits[] = {0b10110000, 0b01000000,   // row 0: 1 0 1 1 0 0 0 0 | 0 1
                            0b00000001, 0b11000000};  // row 1: 0 0 0 0 0 0 0 1 | 1 1
    // The highest bit of each byte is the leftmost pixel. In row 1 the last bit of the first byte
    // is pixel 7, and the top two bits of the second byte are pixels 8 and 9.
    HBITMAP bitmap = CreateBitmap(10, 2, 1, 1, bits);
    ASSERT_NE(bitmap, nullptr);
    const Surface& s = *gdi::BitmapSurface(bitmap);
    std::string rows;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 10; ++x) rows += PixelAt(s, x, y) ? '1' : '0';
        rows += '/';
    }
    EXPECT_EQ(rows, "1011000001/0000000111/");
    DeleteObject(bitmap);

    const uint8_t wide[] = {0xFF, 0xFF, 0x80, 0x00,   // 17 pixels: 1 x 17
                            0x00, 0x00, 0x80, 0x00};  // 0 x 16, then 1
    // 17 pixels need three bytes, padded to four, so row 1 starts at byte 4 and its pixel 16 is
    // the top bit of byte 6. With a three-byte row, that pixel would come from byte 5 and read 0.
    bitmap = CreateBitmap(17, 2, 1, 1, wide);
    const Surface& w = *gdi::BitmapSurface(bitmap);
    EXPECT_EQ(PixelAt(w, 16, 0), 1u);
    EXPECT_EQ(PixelAt(w, 15, 1), 0u);
    EXPECT_EQ(PixelAt(w, 16, 1), 1u);
    DeleteObject(bitmap);
}

// Follows bitmaps a and b through two DCs. A bitmap can be selected into one DC at a time and can
// be deleted only once no DC holds it.
TEST(GdiObjects, OneBitmapPerDcAndOneDcPerBitmap) {
    HDC first = CreateCompatibleDC(nullptr);
    HDC second = CreateCompatibleDC(nullptr);
    // The first DC still holds its default here, so a is monochrome.
    HBITMAP a = CreateCompatibleBitmap(first, 4, 4);
    HBITMAP b = CreateBitmap(4, 4, 1, 1, nullptr);

    HGDIOBJ firstDefault = SelectObject(first, a);
    EXPECT_NE(firstDefault, nullptr);
    EXPECT_EQ(SelectObject(second, a), nullptr) << "a is held by the first DC";
    EXPECT_EQ(SelectObject(first, a), a) << "selecting it again changes nothing";
    EXPECT_FALSE(DeleteObject(a)) << "still selected";

    EXPECT_EQ(SelectObject(first, b), a) << "b replaces a and a is let go";
    // Works now because selecting b into the first DC released a. The default returned here is
    // kept so that a can be swapped out again below.
    HGDIOBJ secondDefault = SelectObject(second, a);
    EXPECT_NE(secondDefault, nullptr);
    EXPECT_FALSE(DeleteObject(b));

    EXPECT_TRUE(DeleteDC(first)) << "deleting a DC lets go of its bitmap";
    // The same call failed while the first DC was alive; deleting that DC released b without
    // deleting it.
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_EQ(SelectObject(second, secondDefault), a);
    EXPECT_TRUE(DeleteObject(a));
    EXPECT_TRUE(DeleteDC(second));

    // A window's DC draws into the window: it takes no bitmap and is not
    // freed with DeleteDC.
    Surface window = MakeSurface(PixelFormat::Rgb565, 4, 4);
    HDC windowDc = gdi::CreateSurfaceDC(&window);
    HBITMAP c = CreateBitmap(4, 4, 1, 1, nullptr);
    EXPECT_EQ(SelectObject(windowDc, c), nullptr);
    EXPECT_FALSE(DeleteDC(windowDc));
    EXPECT_TRUE(DeleteObject(c));
    gdi::DestroySurfaceDC(windowDc);
}

TEST(GdiObjects, StaleForeignAndMadeUpHandlesFailQuietly) {
    HDC goneDc = CreateCompatibleDC(nullptr);
    HBITMAP goneBitmap = CreateBitmap(2, 2, 1, 1, nullptr);
    DeleteDC(goneDc);
    DeleteObject(goneBitmap);
    // The live objects are created after the deletions, so if a handle value were reused, a stale
    // handle would name a live object and the checks below would fail.
    HDC liveDc = CreateCompatibleDC(nullptr);
    HBITMAP liveBitmap = CreateBitmap(2, 2, 1, 1, nullptr);
    auto madeUpDc = reinterpret_cast<HDC>(uintptr_t{0x1234});
    auto bitmapAsDc = reinterpret_cast<HDC>(liveBitmap);

    // Covers a deleted DC, a number that was never a handle, a live handle of the wrong kind, and
    // null.
    for (HDC bad : {goneDc, madeUpDc, bitmapAsDc, static_cast<HDC>(nullptr)}) {
        SCOPED_TRACE(reinterpret_cast<uintptr_t>(bad));
        EXPECT_EQ(SelectObject(bad, liveBitmap), nullptr);
        EXPECT_FALSE(DeleteDC(bad));
        EXPECT_EQ(SetBkColor(bad, 0), kInvalidColour);
        EXPECT_EQ(SetTextColor(bad, 0), kInvalidColour);
        EXPECT_EQ(CreateCompatibleBitmap(bad, 2, 2), nullptr);
        // The bad handle is tried as destination and then as source, with a valid DC on the other
        // side each time.
        EXPECT_FALSE(BitBlt(bad, 0, 0, 2, 2, liveDc, 0, 0, SRCCOPY));
        EXPECT_FALSE(BitBlt(liveDc, 0, 0, 2, 2, bad, 0, 0, SRCCOPY));
        EXPECT_FALSE(StretchBlt(liveDc, 0, 0, 1, 1, bad, 0, 0, 2, 2, SRCCOPY));
        // 24 bytes is enough for the record, so a 0 result comes from the handle and not from the
        // size.
        char record[24];
        EXPECT_EQ(ExtEscape(bad, GETRAWFRAMEBUFFER, 0, nullptr, sizeof record, record), 0);
        // Null is left out because CreateCompatibleDC accepts it and returns a working memory DC.
        if (bad != nullptr) {
            EXPECT_EQ(CreateCompatibleDC(bad), nullptr);
        }
    }
    // The live DC is in this list because a DC is neither selectable nor deletable through the
    // object calls.
    for (HGDIOBJ bad : {static_cast<HGDIOBJ>(goneBitmap), static_cast<HGDIOBJ>(liveDc),
                        reinterpret_cast<HGDIOBJ>(uintptr_t{0x1234}), HGDIOBJ{nullptr}}) {
        SCOPED_TRACE(reinterpret_cast<uintptr_t>(bad));
        EXPECT_EQ(SelectObject(liveDc, bad), nullptr);
        EXPECT_FALSE(DeleteObject(bad));
        EXPECT_EQ(gdi::BitmapSurface(static_cast<HBITMAP>(bad)), nullptr);
    }
    // Succeeds only if none of the refused SelectObject calls above left the bitmap selected
    // somewhere.
    EXPECT_TRUE(DeleteObject(liveBitmap));
    EXPECT_TRUE(DeleteDC(liveDc));
}

// Builds and frees the set of objects the panel keeps (three memory DCs, a
// loaded picture, a mask and a back buffer), with one refused deletion on
// the way, as a rotation rebuild does again and again.
TEST(GdiObjects, LiveCountsComeBackAfterBuildAndReleaseCycles) {
    auto start = gdi::CountLiveObjects();
    Surface screen = MakeSurface(PixelFormat::Rgb565, 16, 16);
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        HDC screenDc = gdi::CreateSurfaceDC(&screen);
        HDC skinDc = CreateCompatibleDC(screenDc);
        HDC maskDc = CreateCompatibleDC(screenDc);
        HDC backDc = CreateCompatibleDC(screenDc);
        HBITMAP back = CreateCompatibleBitmap(screenDc, 8, 8);
        // The screen DC goes away before anything is selected, so the memory DCs and the back
        // buffer must not depend on it afterwards.
        gdi::DestroySurfaceDC(screenDc);
        HBITMAP skin = gdi::CreateBitmapFromSurface(MakeSurface(PixelFormat::Rgb888, 8, 8));
        HBITMAP mask = CreateBitmap(4, 2, 1, 1, nullptr);
        SelectObject(skinDc, skin);
        SelectObject(maskDc, mask);
        SelectObject(backDc, back);

        auto built = gdi::CountLiveObjects();
        // Just the three memory DCs are counted, since the screen DC is already destroyed. The
        // default bitmaps do not appear in the bitmap count either.
        EXPECT_EQ(built.dcs, start.dcs + 3);
        EXPECT_EQ(built.bitmaps, start.bitmaps + 3);
        EXPECT_FALSE(DeleteObject(skin));

        // Deleting the DCs releases the bitmaps they hold. In the opposite order, each
        // DeleteObject would be refused as the one above was.
        DeleteDC(maskDc);
        DeleteDC(skinDc);
        DeleteDC(backDc);
        EXPECT_TRUE(DeleteObject(mask));
        EXPECT_TRUE(DeleteObject(skin));
        EXPECT_TRUE(DeleteObject(back));
        // Checked against the counts from before the first cycle, so a leak is reported in the
        // cycle where it happens.
        EXPECT_TRUE(SameCounts(gdi::CountLiveObjects(), start));
    }
}

}  // namespace
}  // namespace sim::testing
