// What a program publishes to the device's server: the record survives its
// text form whatever the titles hold, a record of another form is refused,
// and the pending damage in shared memory wakes the server once per run.
#include <gtest/gtest.h>

#include <vector>

#include "display/published.h"

namespace {

namespace published = sim::display::published;

HWND Handle(uintptr_t v) {
    return reinterpret_cast<HWND>(v);
}

published::State FullState() {
    published::State s;
    s.active = Handle(0x12345670);
    s.bar = {L"Réglages du son \"1\"", true};
    s.windows.push_back(
        {Handle(0x12345670), published::Kind::Dialog, true, true, 0, 52, 480, 588, 99, L"Mirelo"});
    s.windows.push_back(
        {Handle(0x12345680), published::Kind::Box, true, false, 20, 300, 440, 160, 100, L""});
    s.windows.push_back(
        {Handle(0x12345690), published::Kind::Menu, false, false, 0, 0, 120, 82, 101, L"a b\nc"});
    s.box = sim::display::wm::BoxInfo{L"Error", L"Couldn't open\tskin.bmp!"};
    s.menu = std::vector<sim::display::wm::MenuItemInfo>{{1, L"Profile 1"}, {7, L"Show"}};
    s.tray.push_back({Handle(0x12345670), 1, WM_USER + 1, 0xdeadbeef});
    return s;
}

TEST(PublishedRecord, SurvivesItsTextForm) {
    for (const published::State& s : {published::State{}, FullState()}) {
        std::optional<published::State> back = published::Decode(published::Encode(s));
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(*back == s);
    }
    published::State noMenu = FullState();
    noMenu.menu.reset();
    EXPECT_FALSE(*published::Decode(published::Encode(noMenu)) == FullState());
}

TEST(PublishedRecord, RefusesWhatIsNotOfItsForm) {
    const char* bad[] = {
        "frame 1 2\n",                           // an unknown line
        "bar 1 zz\n",                            // text that is not hex
        "bar 1 616\n",                           // half a byte
        "window 16 d 1 0 0 52 480 588 1\n",      // no title
        "window 16 x 1 0 0 52 480 588 1 -\n",    // no such kind
        "window 16 d 1 0 0 52 99999 588 1 -\n",  // absurdly wide
        "window 16 d 1 0 0 52 -4 588 1 -\n",     // negative size
        "item 3 -\n",                            // an item without its menu
        "tray 16 1 1025\n",                      // no icon word
    };
    for (const char* text : bad) EXPECT_FALSE(published::Decode(text).has_value()) << text;
}

TEST(PendingDamage, WakesTheServerOncePerRunAndAddsUp) {
    std::vector<uint8_t> shared(published::SharedPixelsSize(4, 4));
    EXPECT_TRUE(published::AddPendingDamage(shared.data(), RECT{1, 2, 3, 4}));
    EXPECT_FALSE(published::AddPendingDamage(shared.data(), RECT{0, 3, 2, 5}));
    RECT taken = published::TakePendingDamage(shared.data());
    EXPECT_EQ(std::vector<LONG>({taken.left, taken.top, taken.right, taken.bottom}),
              std::vector<LONG>({0, 2, 3, 5}));
    RECT none = published::TakePendingDamage(shared.data());
    EXPECT_TRUE(none.left >= none.right);
    EXPECT_TRUE(published::AddPendingDamage(shared.data(), RECT{0, 0, 4, 4}));
}

}  // namespace
