// The screen: its size and navigation bar, rotation, what is composed onto
// it, the areas that changed, and the status and screenshot requests.
#include <nlohmann/json.hpp>

#include "display/display.h"
#include "display/draw.h"
#include "gdi/gdi_internal.h"
#include "tests/display/screen_fixture.h"

namespace usertest {
namespace {

using ScreenTest = ScreenOwnerTest;

// parse throws on malformed text, so each test that calls this also checks that the reply is valid
// JSON.
nlohmann::json Status() {
    return nlohmann::json::parse(sim::display::RunVerbForTesting({"status"}).text);
}

// Pixels of one row of the bar that differ from the bar's background.
int MarkedBarPixels(int row) {
    const sim::Surface& screen = sim::display::ScreenForTesting();
    int marked = 0;
    for (int x = 0; x < screen.width; ++x) {
        if (screen.Row565(row)[x] != sim::display::colour::kBar) ++marked;
    }
    return marked;
}

TEST_F(ScreenTest, BarHeightAndTheDialogsClientAreaFollowTheScreenSize) {
    struct Case {
        int width, height, bar;
    };
    // The shorter side decides the bar: 480 gives 52, whichever way the screen is turned, while
    // 479 on either side already gives 26.
    const Case cases[] = {
        {480, 640, 52}, {640, 480, 52}, {480, 800, 52}, {800, 480, 52},
        {240, 320, 26}, {320, 240, 26}, {479, 640, 26}, {640, 479, 26},
    };
    // One dialog lives through all the sizes, so its client area has to follow each change and is
    // not just right from creation.
    HWND dialog = CreatePanel();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        sim::display::SetScreenSizeForTesting(c.width, c.height);
        EXPECT_EQ(sim::display::BarHeight(), c.bar);
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), c.width);
        EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), c.height);
        RECT client{};
        ASSERT_TRUE(GetClientRect(dialog, &client));
        EXPECT_EQ(client.right, c.width);
        EXPECT_EQ(client.bottom, c.height - c.bar);
        auto status = Status();
        EXPECT_EQ(status["screen"], nlohmann::json::array({c.width, c.height}));
        // Status gives the client area as x, y, width and height on the screen, so it starts below
        // the bar, where GetClientRect counts from 0. For 240x320 that is 0, 26, 240, 294.
        EXPECT_EQ(status["windows"][0]["client"],
                  nlohmann::json::array({0, c.bar, c.width, c.height - c.bar}));
    }
    EXPECT_EQ(GetSystemMetrics(42), 0);
}

TEST_F(ScreenTest, RotationResizesEveryWindowAndPostsTheSettingChange) {
    HWND first = CreatePanel(u"First");
    // Without WS_VISIBLE this window must still be resized by the rotation, but it must not be
    // painted.
    HWND second = CreatePanel(u"Second", kPanelStyle & ~WS_VISIBLE);
    // The messages of creation and first painting are delivered and then cleared, so that the
    // counts below belong to the rotation alone.
    Pump();
    recorder_.Clear();
    EXPECT_EQ(sim::display::RunVerbForTesting({"rotate"}).status, 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
    for (HWND w : {first, second}) {
        RECT client{};
        GetClientRect(w, &client);
        EXPECT_EQ(client.right, 640);
        // The shorter side is still 480 after the turn, so the bar stays 52 high and 428 rows are
        // left.
        EXPECT_EQ(client.bottom, 480 - 52);
    }
    EXPECT_EQ(recorder_.Count(WM_SETTINGCHANGE), 0u) << "posted, not sent";
    Pump();
    auto changes = recorder_.Of(WM_SETTINGCHANGE);
    // The hidden window is counted too: two windows, two messages.
    ASSERT_EQ(changes.size(), 2u);
    for (const Received& r : changes) EXPECT_EQ(r.wParam, static_cast<WPARAM>(SETTINGCHANGE_RESET));
    // Only the shown window is painted again, background and all.
    auto paints = recorder_.Of(WM_PAINT);
    ASSERT_EQ(paints.size(), 1u);
    EXPECT_EQ(paints[0].window, first);
    EXPECT_EQ(recorder_.Count(WM_ERASEBKGND), 1u);

    // A second rotation turns the screen back to where it began.
    sim::display::RotateForTesting();
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 480);
    EXPECT_EQ(Status()["screen"], nlohmann::json::array({480, 640}));
}

TEST_F(ScreenTest, OnlyWhatADrawingChangedIsPresented) {
    HWND dialog = CreatePanel();
    Pump();
    // Taking the area also empties it: the first call removes what creating and painting the
    // dialog left, and the second must then find nothing.
    sim::display::TakeChangedAreaForTesting();
    EXPECT_TRUE(sim::display::IsEmpty(sim::display::TakeChangedAreaForTesting()));

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    // Nothing is ever drawn on this bitmap. The checks below count on its pixels being 0, which
    // shows as black against the dialog's white.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 10, 8);
    HGDIOBJ old = SelectObject(memory, bitmap);
    HDC window = GetDC(dialog);
    ASSERT_TRUE(BitBlt(window, 20, 30, 10, 8, memory, 0, 0, SRCCOPY));
    ReleaseDC(dialog, window);

    const int bar = sim::display::BarHeight();
    RECT changed = sim::display::TakeChangedAreaForTesting();
    EXPECT_EQ(changed.left, 20);
    // The copy was made in client coordinates, which start below the bar: row 30 lands on screen
    // row 82. Right and bottom are exclusive, so 10 columns from 20 end at 30, and 8 rows from 30
    // end at 38, plus the bar.
    EXPECT_EQ(changed.top, 30 + bar);
    EXPECT_EQ(changed.right, 30);
    EXPECT_EQ(changed.bottom, 38 + bar);
    const sim::Surface& shown = sim::display::ScreenForTesting();
    EXPECT_EQ(shown.Row565(30 + bar)[20], 0x0000);
    // Column 19 is just left of the copy and must keep the dialog's white.
    EXPECT_EQ(shown.Row565(30 + bar)[19], 0xFFFF);

    // A hidden window's drawing changes nothing on the screen.
    ShowWindow(dialog, SW_HIDE);
    // Hiding the dialog changes the screen by itself, so that area is taken away before the hidden
    // drawing is tried.
    sim::display::TakeChangedAreaForTesting();
    window = GetDC(dialog);
    BitBlt(window, 0, 0, 10, 8, memory, 0, 0, SRCCOPY);
    ReleaseDC(dialog, window);
    EXPECT_TRUE(sim::display::IsEmpty(sim::display::TakeChangedAreaForTesting()));

    // Drawing on the screen's own DC is presented where it was drawn.
    BitBlt(screen, 100, 200, 10, 8, memory, 0, 0, SRCCOPY);
    // The screen's DC counts from the top of the screen, so no bar is added here: 200 + 8 = 208.
    changed = sim::display::TakeChangedAreaForTesting();
    EXPECT_EQ(changed.left, 100);
    EXPECT_EQ(changed.bottom, 208);

    // The old bitmap goes back in first, because GDI objects must not be deleted while a DC still
    // has them selected.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 0) << "released twice";
}

TEST_F(ScreenTest, DCsOfWindowsAndPaintsAreReturned) {
    HWND dialog = CreatePanel();
    Pump();
    // The count is taken once the first paint is over, so that both ways of getting a DC, GetDC
    // and a paint, are measured against a settled number.
    sim::gdi::LiveObjects before = sim::gdi::CountLiveObjects();
    HDC dc = GetDC(dialog);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(sim::gdi::CountLiveObjects().dcs, before.dcs + 1);
    ReleaseDC(dialog, dc);
    // This forces another paint, whose DC must be given back as well.
    InvalidateRect(dialog, nullptr, TRUE);
    Pump();
    EXPECT_EQ(sim::gdi::CountLiveObjects().dcs, before.dcs);
    // A handle that belongs to no window gets no DC.
    EXPECT_EQ(GetDC(reinterpret_cast<HWND>(0x7770)), nullptr);
}

TEST_F(ScreenTest, TheBarShowsTheForegroundCaptionAndTheOkButton) {
    HWND dialog = CreatePanel();
    Pump();
    // One row through the middle of the bar is enough to meet the caption's letters or the button.
    // For a bar of 52 it is row 26.
    const int middle = sim::display::BarHeight() / 2;
    int withPanel = MarkedBarPixels(middle);
    EXPECT_GT(withPanel, 0);
    ShowWindow(dialog, SW_HIDE);
    Pump();
    EXPECT_EQ(MarkedBarPixels(middle), 0) << "no foreground window, no tray icon";
    // This panel is shown but has an empty title and no extended style, so a blank bar is expected
    // even with a window up, unlike the case above where none is shown.
    CreatePanel(u"", kPanelStyle, 0);
    Pump();
    EXPECT_EQ(MarkedBarPixels(middle), 0) << "no caption and no ok button";
}

TEST_F(ScreenTest, TheScreenShowsTheDesktopUntilAWindowCoversIt) {
    const sim::Surface& empty = sim::display::ScreenForTesting();
    // The same pixel is read before and after the panel appears, so the difference can come only
    // from the window.
    EXPECT_EQ(empty.Row565(300)[10], sim::display::colour::kDesktop);
    CreatePanel();
    Pump();
    EXPECT_EQ(sim::display::ScreenForTesting().Row565(300)[10], 0xFFFF);
}

TEST_F(ScreenTest, ScreenshotIsTheRawScreen) {
    CreatePanel();
    Pump();
    sim::control::Reply shot = sim::display::RunVerbForTesting({"screenshot"});
    EXPECT_EQ(shot.status, 0);
    EXPECT_EQ(shot.text, "480 640");
    const sim::Surface& screen = sim::display::ScreenForTesting();
    // Two bytes a pixel with no padding between rows makes 614400 bytes. The size is asserted
    // first because memcmp reads that many bytes from the screen's data too.
    ASSERT_EQ(shot.blob.size(), 480u * 640u * 2u);
    EXPECT_EQ(0, std::memcmp(shot.blob.data(), screen.data.data(), shot.blob.size()));
    // Little-endian 5-6-5: a white pixel below the bar.
    size_t at = (static_cast<size_t>(100) * 480 + 5) * 2;
    EXPECT_EQ(static_cast<uint8_t>(shot.blob[at]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(shot.blob[at + 1]), 0xFF);
}

TEST_F(ScreenTest, StatusIsValidJsonWhateverTheTitleHolds) {
    auto empty = Status();
    // With no windows the list is an empty array, not null, so a reader can loop over it without a
    // special case.
    EXPECT_EQ(empty["windows"], nlohmann::json::array());
    EXPECT_EQ(empty["tray"], nlohmann::json::array());
    EXPECT_TRUE(empty["box"].is_null());
    EXPECT_TRUE(empty["menu"].is_null());

    // The title mixes characters that JSON must escape (quote, backslash, newline, tab, control
    // character 1) with one outside ASCII, which has to get from UTF-16 to UTF-8.
    CreatePanel(u"Quote \" back \\ new\nline\ttab \x01 \u00e9");
    CreatePanel(u"Hidden", kPanelStyle & ~WS_VISIBLE);
    auto status = Status();
    ASSERT_EQ(status["windows"].size(), 2u);
    // The window created last comes first in the list, even though it is hidden and the older one
    // keeps the foreground.
    EXPECT_EQ(status["windows"][0]["title"], "Hidden");
    EXPECT_EQ(status["windows"][0]["visible"], false);
    EXPECT_EQ(status["windows"][1]["title"], "Quote \" back \\ new\nline\ttab \x01 \u00e9");
    EXPECT_EQ(status["windows"][1]["visible"], true);
    EXPECT_EQ(status["windows"][1]["foreground"], true);
    // The windows belong to the test's own process, so its pid is the one reported.
    EXPECT_EQ(status["windows"][1]["pid"], getpid());
}

// Status 2 answers an unknown verb, an empty request and a known verb with an argument it does not
// take.
TEST_F(ScreenTest, UnknownVerbsAreBadArguments) {
    EXPECT_EQ(sim::display::RunVerbForTesting({"fly"}).status, 2);
    EXPECT_EQ(sim::display::RunVerbForTesting({}).status, 2);
    EXPECT_EQ(sim::display::RunVerbForTesting({"rotate", "left"}).status, 2);
}

}  // namespace
}  // namespace usertest
