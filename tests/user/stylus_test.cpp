// The stylus and the navigation bar: which window gets what, in which
// coordinates.
#include "display/display.h"
#include "display/draw.h"
#include "display/navbar.h"
#include "tests/user/device_fixture.h"

namespace usertest {
namespace {

// Sends stylus input to the device in screen coordinates and checks which window receives it and
// where. Each test starts with one visible panel and an empty recorder. The testdevice calls only
// bring the input to the process; the window procedure sees it when Pump dispatches, after which
// the fixture's Stylus method reads the log. A client y is the screen y less the height of the
// bar.
class StylusTest : public DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        dialog_ = CreatePanel();
        Pump();
        recorder_.Clear();
    }

    std::vector<Received> Stylus() const {
        std::vector<Received> out;
        for (const Received& r : recorder_.log) {
            // Move, down and up have consecutive message numbers, so one range picks out these
            // three and keeps their order of arrival.
            if (r.message >= WM_MOUSEMOVE && r.message <= WM_LBUTTONUP) out.push_back(r);
        }
        return out;
    }

    HWND dialog_ = nullptr;
};

TEST_F(StylusTest, PositionsArriveInClientCoordinates) {
    const int bar = sim::display::BarHeight();
    // A tap is a down and an up at the same point; bar + 200 on the screen is 200 in the client
    // area.
    testdevice::Verb({"tap", "100", std::to_string(bar + 200)});
    Pump();
    auto events = Stylus();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(events[0].lParam, MAKELPARAM(100, 200));
    EXPECT_EQ(events[1].message, static_cast<UINT>(WM_LBUTTONUP));
    EXPECT_EQ(events[1].lParam, MAKELPARAM(100, 200));
    EXPECT_EQ(events[0].window, dialog_);
}

TEST_F(StylusTest, TheWindowThatTookTheDownGetsMovesAndUpAnywhere) {
    const int bar = sim::display::BarHeight();
    // This down lands in the panel, which from then on gets each step up to the release, including
    // those over the bar that would otherwise reach no window.
    testdevice::Stylus("down", 50, bar + 10);
    testdevice::Stylus("move", 60, 3);   // over the bar
    testdevice::Stylus("move", 0, 639);  // the screen's corner
    testdevice::Stylus("up", 479, 5);
    Pump();
    auto events = Stylus();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1].message, static_cast<UINT>(WM_MOUSEMOVE));
    EXPECT_EQ(events[1].wParam, 1u);  // the stylus is down
    // Negative client coordinates wrap into their 16 bits.
    EXPECT_EQ(LOWORD(events[1].lParam), 60);
    // 3 - bar is negative and the message holds only its low 16 bits. For a bar 26 pixels high,
    // -23 would arrive as 65513, so the expected value is cut to a WORD too.
    EXPECT_EQ(HIWORD(events[1].lParam), static_cast<WORD>(3 - bar));
    EXPECT_EQ(LOWORD(events[2].lParam), 0);
    EXPECT_EQ(HIWORD(events[2].lParam), 639 - bar);
    EXPECT_EQ(events[3].message, static_cast<UINT>(WM_LBUTTONUP));
    EXPECT_EQ(LOWORD(events[3].lParam), 479);
    EXPECT_EQ(HIWORD(events[3].lParam), static_cast<WORD>(5 - bar));
}

TEST_F(StylusTest, AMoveWithoutTheStylusDownGoesToTheWindowUnderIt) {
    const int bar = sim::display::BarHeight();
    testdevice::Verb({"move", "30", std::to_string(bar + 40)});
    testdevice::Verb({"move", "30", "10"});  // over the bar: nobody
    Pump();
    auto events = Stylus();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, static_cast<UINT>(WM_MOUSEMOVE));
    EXPECT_EQ(events[0].wParam, 0u);
    EXPECT_EQ(events[0].lParam, MAKELPARAM(30, 40));
}

TEST_F(StylusTest, TapsOnTheBarAndBadArgumentsReachNoWindow) {
    // A valid tap, but on the bar. The three after it are malformed and get 2: a missing
    // coordinate, one that is no number, and a word too many.
    testdevice::Verb({"tap", "10", "10"});
    EXPECT_EQ(testdevice::Verb({"tap", "10"}).status, 2);
    EXPECT_EQ(testdevice::Verb({"tap", "x", "10"}).status, 2);
    EXPECT_EQ(testdevice::Verb({"down", "10", "10", "4"}).status, 2);
    Pump();
    EXPECT_TRUE(Stylus().empty());
}

TEST_F(StylusTest, HiddenWindowsTakeNoTaps) {
    ShowWindow(dialog_, SW_HIDE);
    // Tap itself expects status 0: the device accepts the input even though no window is there to
    // take it.
    testdevice::Tap(100, 300);
    Pump();
    EXPECT_TRUE(Stylus().empty());
}

TEST_F(StylusTest, TheBarsOkPostsIdOkToTheForegroundWindow) {
    RECT ok = sim::display::OkButtonArea();
    // Checked before the tap, because an empty area would have no button to aim at and the test
    // would fail further on for an unclear reason.
    ASSERT_FALSE(sim::display::IsEmpty(ok)) << "the panel's style asks for an ok button";
    EXPECT_LE(ok.bottom, sim::display::BarHeight());
    testdevice::Tap((ok.left + ok.right) / 2, (ok.top + ok.bottom) / 2);
    // Posted, not sent: nothing arrives before the loop runs.
    EXPECT_EQ(recorder_.Count(WM_COMMAND), 0u);
    Pump();
    ASSERT_EQ(recorder_.Count(WM_COMMAND), 1u);
    EXPECT_EQ(recorder_.Of(WM_COMMAND)[0].wParam, static_cast<WPARAM>(IDOK));
    EXPECT_TRUE(Stylus().empty());

    EXPECT_EQ(testdevice::Verb({"ok"}).status, 0);
    Pump();
    // The recorder was not cleared in between, so the verb's command is the second one and counts
    // the same as a tap on the button.
    EXPECT_EQ(recorder_.Count(WM_COMMAND), 2u);
}

TEST_F(StylusTest, NoOkButtonWithoutTheStyleOrWithoutAForegroundWindow) {
    // With the only panel hidden there is no foreground window to send the command to, so the
    // button goes and the verb fails with 1.
    ShowWindow(dialog_, SW_HIDE);
    EXPECT_TRUE(sim::display::IsEmpty(sim::display::OkButtonArea()));
    EXPECT_EQ(testdevice::Verb({"ok"}).status, 1);

    // This panel is visible but has no extended style, so here the missing style alone keeps the
    // button away.
    CreatePanel(u"Plain", kPanelStyle, 0);
    EXPECT_TRUE(sim::display::IsEmpty(sim::display::OkButtonArea()));
    EXPECT_EQ(testdevice::Verb({"ok"}).status, 1);
    Pump();
    EXPECT_EQ(recorder_.Count(WM_COMMAND), 0u);
}

}  // namespace
}  // namespace usertest
