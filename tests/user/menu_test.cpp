// Popup menus: placement pulled inside the screen, and a choice that is
// posted to the window once the menu has closed.
#include <nlohmann/json.hpp>

#include "display/display.h"
#include "tests/user/device_fixture.h"
#include "user/user_internal.h"

namespace usertest {
namespace {

// Tracks a popup menu and checks where it opens and which command comes out of it.
// TrackPopupMenuEx runs a loop of its own and returns only when the menu has closed, so Track
// hands the test's action to an idle hook that runs inside that loop. The action has to close the
// menu by a pick, a tap or Escape, or Track does not return. A choice is posted as WM_COMMAND, so
// tests call Pump after Track and only then read Commands.
class MenuTest : public DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        menu_ = CreatePopupMenu();
        const wchar_t* names[] = {L"Profile 1", L"Profile 2", L"Profile 3", L"Profile 4"};
        // Ids follow the position: i = 1 gives "Profile 2" the id 1402. The separators take no id
        // of this row, so Show and Exit go on with 1405 and 1406.
        for (UINT i = 0; i < 4; ++i) AppendMenuW(menu_, MF_STRING, 1401 + i, names[i]);
        AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu_, MF_STRING, 1405, L"Show");
        AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu_, MF_STRING, 1406, L"Exit");
        dialog_ = CreatePanel();
        Pump();
        // Forgets the messages of creation and first paint, so tests count only what the menu
        // causes.
        recorder_.Clear();
    }

    // Opens the menu at the anchor; `act` runs once the menu loop waits.
    BOOL Track(int x, int y, std::function<void()> act) {
        // The hook refers to the parameter act by reference and may be called before the menu is
        // up, in which case it waits for a later call.
        sim::user::SetIdleHookForTesting([&] {
            if (!sim::user::OpenMenu()) return;
            if (act) act();
            // Emptied after its run, so further idle calls in the same menu loop do nothing and
            // the action happens once.
            act = nullptr;
        });
        // With these flags x and y name the menu's bottom left corner: it extends upwards and to
        // the right of the anchor, unless that leaves the screen.
        BOOL result =
            TrackPopupMenuEx(menu_, TPM_BOTTOMALIGN | TPM_LEFTALIGN, x, y, dialog_, nullptr);
        // Has to go before act leaves scope, since the hook still refers to it.
        sim::user::SetIdleHookForTesting({});
        return result;
    }

    std::vector<WPARAM> Commands() const {
        std::vector<WPARAM> ids;
        // The whole wParam is kept, so comparing it with a bare id also checks that its upper half
        // is zero.
        for (const Received& r : recorder_.Of(WM_COMMAND)) ids.push_back(r.wParam);
        return ids;
    }

    HMENU menu_ = nullptr;
    HWND dialog_ = nullptr;
};

TEST_F(MenuTest, TheBottomRightAnchorOpensTheMenuInTheScreensCorner) {
    struct Case {
        int width, height, anchorX, anchorY;
    };
    const Case cases[] = {
        {480, 640, 480, 640},
        {640, 480, 640, 480},
        {240, 320, 240, 320},
        {320, 240, 320, 240},
        // The anchor of a VGA screen on a smaller one is pulled back all the same.
        {240, 320, 480, 640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // The device starts again at the case's size while the process keeps its windows, so
        // dialog_ from SetUp still serves as the owner.
        testdevice::Restart(c.width, c.height);
        std::optional<RECT> rect;
        Track(c.anchorX, c.anchorY, [&] {
            rect = sim::user::OpenMenuRect();
            // A tap at the left edge misses a menu in the right corner and closes it without a
            // choice.
            testdevice::Tap(1, c.height / 2);
        });
        ASSERT_TRUE(rect.has_value());
        EXPECT_EQ(rect->right, c.width);
        EXPECT_EQ(rect->bottom, c.height);
        // Left and top must stay above zero: the menu was moved into the corner, not stretched or
        // cut to the screen.
        EXPECT_GT(rect->left, 0);
        EXPECT_GT(rect->top, 0);
    }
}

TEST_F(MenuTest, AnAnchorInsideTheScreenPutsTheBottomLeftCornerThere) {
    std::optional<RECT> rect;
    Track(40, 500, [&] {
        rect = sim::user::OpenMenuRect();
        sim::user::PickMenuItem(L"Show");
    });
    ASSERT_TRUE(rect.has_value());
    EXPECT_EQ(rect->left, 40);
    EXPECT_EQ(rect->bottom, 500);
    // Near the top the menu is pulled down into the screen.
    Track(40, 10, [&] {
        rect = sim::user::OpenMenuRect();
        sim::user::PickMenuItem(L"Show");
    });
    // With its bottom at y = 10 the menu would start above the screen, so its top is held at 0 and
    // the bottom ends up lower than asked.
    EXPECT_EQ(rect->top, 0);
}

TEST_F(MenuTest, MenuPickClosesTheMenuAndPostsTheCommand) {
    nlohmann::json menuInside;
    Track(480, 640, [&] {
        // Read while the menu is open and checked after Track, because the status has no menu any
        // more by then.
        menuInside = nlohmann::json::parse(testdevice::Verb({"status"}).text)["menu"];
        // The words after the verb form one text, so "Profile" and "2" name "Profile 2", id 1402.
        EXPECT_EQ(testdevice::Verb({"menu-pick", "Profile", "2"}).status, 0);
    });
    // The command is posted: it arrives through the loop, after the menu closed.
    EXPECT_TRUE(Commands().empty());
    Pump();
    EXPECT_EQ(Commands(), std::vector<WPARAM>{1402});
    ASSERT_TRUE(menuInside.is_array());
    ASSERT_EQ(menuInside.size(), 6u);  // separators left out
    EXPECT_EQ(menuInside[0]["id"], 1401);
    EXPECT_EQ(menuInside[0]["text"], "Profile 1");
    EXPECT_EQ(menuInside[4]["text"], "Show");
    EXPECT_EQ(menuInside[5]["id"], 1406);
    EXPECT_TRUE(nlohmann::json::parse(testdevice::Verb({"status"}).text)["menu"].is_null());
}

TEST_F(MenuTest, ATapOnAnItemChoosesItAndATapOutsideChoosesNothing) {
    Track(480, 640, [] {
        RECT item = *sim::user::OpenMenuItemRect(L"Exit");
        testdevice::Tap((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    });
    Pump();
    EXPECT_EQ(Commands(), std::vector<WPARAM>{1406});

    recorder_.Clear();
    // This point lies outside the menu but over the dialog, so a tap let through would show up as
    // WM_LBUTTONDOWN in the recorder.
    Track(480, 640, [] { testdevice::Tap(10, 300); });
    Pump();
    EXPECT_TRUE(Commands().empty());
    // The tap that closed the menu does not reach the window below.
    EXPECT_EQ(recorder_.Count(WM_LBUTTONDOWN), 0u);

    recorder_.Clear();
    Track(480, 640, [] { testdevice::Escape(); });
    Pump();
    EXPECT_TRUE(Commands().empty());
}

// The text is matched as typed: any case, with or without the item's
// accelerator marker; an unknown one is answered with the items there are.
TEST_F(MenuTest, MenuPickTakesTheTextAsTyped) {
    AppendMenuW(menu_, MF_STRING, 1407, L"&Mute");
    struct Case {
        std::vector<std::string> words;
        int status;
        std::vector<WPARAM> commands;
    };
    // Case and the marker are ignored on either side: "&mute" finds "&Mute" and "&Show" finds the
    // unmarked "Show". The whole text still has to match, so "Sho" finds nothing.
    const Case cases[] = {
        {{"menu-pick", "show"}, 0, {1405}},  {{"menu-pick", "PROFILE", "3"}, 0, {1403}},
        {{"menu-pick", "Mute"}, 0, {1407}},  {{"menu-pick", "&mute"}, 0, {1407}},
        {{"menu-pick", "&Show"}, 0, {1405}}, {{"menu-pick", "Sho"}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[1]);
        recorder_.Clear();
        sim::control::Reply reply;
        Track(480, 640, [&] {
            reply = testdevice::Verb(c.words);
            // A failed pick leaves the menu open; Escape ends the loop so that Track can return.
            if (reply.status != 0) testdevice::Escape();
        });
        Pump();
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(Commands(), c.commands);
        if (c.status != 0) {
            EXPECT_EQ(reply.text,
                      "the menu has no item \"Sho\"; its items are: Profile 1, Profile 2, "
                      "Profile 3, Profile 4, Show, Exit, Mute");
        }
    }
}

TEST_F(MenuTest, MenuPickFailsForAnUnknownItemOrWithoutAMenu) {
    // Status 1 is a well-formed request that cannot be met now, here because no menu is open; 2 is
    // a request without its text.
    EXPECT_EQ(testdevice::Verb({"menu-pick", "Show"}).status, 1);
    EXPECT_EQ(testdevice::Verb({"menu-pick"}).status, 2);
    int unknown = -1;
    Track(480, 640, [&] {
        unknown = testdevice::Verb({"menu-pick", "Profile 9"}).status;
        // Shows that the failed pick before it did not close the menu, and ends the loop.
        sim::user::PickMenuItem(L"Profile 4");
    });
    EXPECT_EQ(unknown, 1);
    Pump();
    EXPECT_EQ(Commands(), std::vector<WPARAM>{1404});
}

TEST_F(MenuTest, BuildingAndTrackingRejectBadArguments) {
    EXPECT_FALSE(AppendMenuW(nullptr, MF_STRING, 1, L"x"));
    EXPECT_FALSE(AppendMenuW(menu_, MF_STRING, 1, nullptr));
    EXPECT_FALSE(TrackPopupMenuEx(nullptr, 0, 0, 0, dialog_, nullptr));
    EXPECT_FALSE(TrackPopupMenuEx(menu_, 0, 0, 0, nullptr, nullptr));
    // A menu without items is refused as well. No idle hook is set here, so each of these calls
    // must return at once instead of waiting for a choice.
    EXPECT_FALSE(TrackPopupMenuEx(CreatePopupMenu(), 0, 0, 0, dialog_, nullptr));
}

}  // namespace
}  // namespace usertest
