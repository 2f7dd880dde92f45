// Dialogs from templates, the default dialog class and the dialog manager.
#include <nlohmann/json.hpp>

#include "display/display.h"
#include "tests/user/device_fixture.h"
#include "user/user_internal.h"

namespace usertest {
namespace {

using DialogTest = DeviceTest;

// Builds dialogs from in-memory templates whose procedure logs the messages it gets in the
// recorder, then compares that log and the windows' state with what is expected. Creation calls
// the procedure itself, so a handler that must see WM_INITDIALOG is set beforehand. Painting and
// key input arrive only once Pump runs the loop, while SendMessageW and IsDialogMessageW deliver
// before they return. Tests interested in later messages only clear the recorder after the first
// Pump.
TEST_F(DialogTest, InitialisationRunsInsideCreationAndTheVisibleStyleShowsAfterIt) {
    HWND seenDuringInit = nullptr;
    // Starts as true so that a handler that never ran fails the check for a hidden window below.
    bool visibleDuringInit = true;
    recorder_.handlers[WM_INITDIALOG] = [&](HWND w, WPARAM, LPARAM) -> INT_PTR {
        seenDuringInit = w;
        visibleDuringInit = IsWindowVisible(w);
        return TRUE;
    };
    HWND dialog = CreatePanel(u"Mirelo", kPanelStyle, kPanelExStyle, nullptr, 0x1234);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(seenDuringInit, dialog);
    EXPECT_FALSE(visibleDuringInit);
    EXPECT_TRUE(IsWindowVisible(dialog));
    ASSERT_EQ(recorder_.Count(WM_INITDIALOG), 1u);
    EXPECT_EQ(recorder_.Of(WM_INITDIALOG)[0].lParam, 0x1234);
    // Handles carry the process in their upper bits and keep the low four clear.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(dialog) & 0xF, 0u);
    DWORD pid = 0;
    GetWindowThreadProcessId(dialog, &pid);
    EXPECT_EQ(pid, static_cast<DWORD>(getpid()));
}

TEST_F(DialogTest, TitleComesFromTheTemplateWithOrWithoutAFont) {
    struct Case {
        std::u16string title;
        bool font;
        std::string expected;
    };
    const Case cases[] = {
        {u"Mirelo", true, "Mirelo"},
        {u"Mirelo", false, "Mirelo"},
        {u"", true, ""},
        {u"Kl\u00e4nge \U0001D11E", true, "Kl\u00e4nge \U0001D11E"},
    };
    for (const Case& c : cases) {
        // Drops the window of the case before, so that this case's dialog is the only entry and
        // index 0 is the right one.
        sim::user::ResetForTesting();
        // The template is passed as a bare pointer into this vector, which therefore has to
        // outlive the creation call.
        std::vector<uint8_t> bytes = DialogTemplate(c.title, kPanelStyle, 0, c.font);
        HWND dialog = CreateDialogIndirectParamW(
            nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), nullptr, RecordingProc, 0);
        ASSERT_NE(dialog, nullptr);
        // The title goes in as UTF-16 and comes back in JSON as UTF-8. U+1D11E covers the case of
        // a surrogate pair, two units on the way in and four bytes on the way out.
        auto status = nlohmann::json::parse(testdevice::Verb({"status"}).text);
        ASSERT_EQ(status["windows"].size(), 1u);
        EXPECT_EQ(status["windows"][0]["title"], c.expected);
    }
}

TEST_F(DialogTest, ATemplateWithoutTheVisibleStyleStaysHidden) {
    HWND dialog = CreatePanel(u"Hidden", kPanelStyle & ~WS_VISIBLE);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(IsWindowVisible(dialog));
    // A paint message could only be delivered by running the loop; without this the zero count
    // would prove nothing.
    Pump();
    EXPECT_EQ(recorder_.Count(WM_PAINT), 0u);
}

TEST_F(DialogTest, NullTemplateFails) {
    EXPECT_EQ(CreateDialogIndirectParamW(nullptr, nullptr, nullptr, RecordingProc, 0), nullptr);
}

TEST_F(DialogTest, DefaultHandlingErasesToTheDialogColourAndValidates) {
    HWND dialog = CreatePanel();
    Pump();
    // Unhandled WM_PAINT is validated: exactly one arrived.
    EXPECT_EQ(recorder_.Count(WM_PAINT), 1u);
    EXPECT_EQ(recorder_.Count(WM_ERASEBKGND), 1u);
    const sim::Surface& screen = testdevice::Screen();
    int bar = sim::display::BarHeightFor(480, 640);
    // 0xFFFF is white in 5-6-5. The two pixels are the first one below the bar and the last one of
    // the screen, opposite corners of the client area, so an erase that stopped short on either
    // side shows.
    EXPECT_EQ(screen.Row565(bar)[0], 0xFFFF);
    EXPECT_EQ(screen.Row565(639)[479], 0xFFFF);
    RECT client{};
    ASSERT_TRUE(GetClientRect(dialog, &client));
    EXPECT_EQ(client.right, 480);
    EXPECT_EQ(client.bottom, 640 - bar);
}

TEST_F(DialogTest, CloseBecomesCancelUnlessTheProcedureHandlesIt) {
    HWND dialog = CreatePanel();
    SendMessageW(dialog, WM_CLOSE, 0, 0);
    ASSERT_EQ(recorder_.Count(WM_COMMAND), 1u);
    EXPECT_EQ(LOWORD(recorder_.Of(WM_COMMAND)[0].wParam), IDCANCEL);

    recorder_.Clear();
    // TRUE tells the dialog class that the message is handled, which keeps its default step, the
    // cancel command, from running.
    recorder_.handlers[WM_CLOSE] = [](HWND, WPARAM, LPARAM) -> INT_PTR { return TRUE; };
    SendMessageW(dialog, WM_CLOSE, 0, 0);
    EXPECT_EQ(recorder_.Count(WM_COMMAND), 0u);
}

TEST_F(DialogTest, DialogManagerTurnsEscapeIntoCancel) {
    HWND dialog = CreatePanel();
    Pump();
    recorder_.Clear();
    // The message is built by hand and never queued, so the command counted below can only come
    // from IsDialogMessageW.
    MSG escape{dialog, WM_KEYDOWN, VK_ESCAPE, 0x00010001, 0, {}};
    EXPECT_TRUE(IsDialogMessageW(dialog, &escape));
    ASSERT_EQ(recorder_.Count(WM_COMMAND), 1u);
    EXPECT_EQ(recorder_.Of(WM_COMMAND)[0].wParam, static_cast<WPARAM>(IDCANCEL));
    EXPECT_EQ(recorder_.Count(WM_KEYDOWN), 0u);

    // Other messages of the dialog are dispatched by the dialog manager itself.
    MSG user{dialog, WM_USER + 7, 1, 2, 0, {}};
    EXPECT_TRUE(IsDialogMessageW(dialog, &user));
    EXPECT_EQ(recorder_.Count(WM_USER + 7), 1u);
}

TEST_F(DialogTest, DialogManagerLeavesOtherMessagesToTheLoop) {
    HWND dialog = CreatePanel();
    HWND other = CreatePanel(u"Other");
    MSG forOther{other, WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
    MSG threadMessage{nullptr, WM_USER, 0, 0, 0, {}};
    // A message the dialog would accept, so the refusal below is due to the null dialog handle
    // alone.
    MSG forDialog{dialog, WM_USER, 0, 0, 0, {}};
    EXPECT_FALSE(IsDialogMessageW(dialog, &forOther));
    EXPECT_FALSE(IsDialogMessageW(dialog, &threadMessage));
    EXPECT_FALSE(IsDialogMessageW(nullptr, &forDialog));
    EXPECT_FALSE(IsDialogMessageW(dialog, nullptr));
}

TEST_F(DialogTest, EscapeKeyReachesTheForegroundDialogAsCancel) {
    CreatePanel();
    Pump();
    recorder_.Clear();
    testdevice::Verb({"key", "escape"});
    Pump();
    ASSERT_EQ(recorder_.Count(WM_COMMAND), 1u);
    EXPECT_EQ(LOWORD(recorder_.Of(WM_COMMAND)[0].wParam), IDCANCEL);
    // The verb knows only certain keys; a name it does not take is answered with 2, as malformed
    // words are in the other tests.
    EXPECT_EQ(testdevice::Verb({"key", "enter"}).status, 2);
}

}  // namespace
}  // namespace usertest
