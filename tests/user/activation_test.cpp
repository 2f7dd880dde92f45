// Activation, showing and hiding, the way the program's tray round trip and
// its start-up rely on them.
#include "tests/user/device_fixture.h"
#include "user/user_internal.h"

namespace usertest {
namespace {

using ActivationTest = DeviceTest;

// Sets the lowest bit of a handle, for instance turning an ending of 0x0 into 0x1. Window handles
// keep their low four bits clear, so the bit marks the handle without changing which window it
// names. ShowWindow, SetForegroundWindow and SHFullScreen must treat both forms alike.
HWND Flagged(HWND window) {
    return reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(window) | 1);
}

// Keeps the order of arrival. Only the low word of wParam is the activation state; the high word
// carries the minimised flag and would spoil the comparisons.
std::vector<WORD> ActivationStates(const Recorder& r) {
    std::vector<WORD> states;
    for (const Received& m : r.Of(WM_ACTIVATE)) states.push_back(LOWORD(m.wParam));
    return states;
}

TEST_F(ActivationTest, ForegroundCallInsideInitialisationActivatesOnce) {
    // The handler runs before CreatePanel returns, while the dialog is still hidden. The showing
    // that follows creation must then find it active already and send no second WA_ACTIVE.
    recorder_.handlers[WM_INITDIALOG] = [](HWND w, WPARAM, LPARAM) -> INT_PTR {
        SetForegroundWindow(w);
        return TRUE;
    };
    HWND dialog = CreatePanel();
    Pump();
    EXPECT_EQ(ActivationStates(recorder_), std::vector<WORD>{WA_ACTIVE});
    EXPECT_EQ(GetForegroundWindow(), dialog);
}

TEST_F(ActivationTest, ActivationMessagesOnlyWhenTheActiveWindowChanges) {
    HWND dialog = CreatePanel();
    Pump();
    recorder_.Clear();
    struct Step {
        const char* what;
        std::function<void()> call;
        std::vector<WORD> states;
        bool visible;
    };
    // The rows build on each other, so their order matters. Minimising deactivates but leaves the
    // window visible, which is why the next hide sends nothing. Foreground on the hidden window
    // activates without showing it, so the show after that is silent, and hiding it again sends
    // WA_INACTIVE because it is active this time.
    const Step steps[] = {
        {"show again", [&] { ShowWindow(dialog, SW_SHOW); }, {}, true},
        {"foreground again", [&] { SetForegroundWindow(dialog); }, {}, true},
        {"minimise", [&] { ShowWindow(dialog, SW_MINIMIZE); }, {WA_INACTIVE}, true},
        {"hide", [&] { ShowWindow(dialog, SW_HIDE); }, {}, false},
        {"hide again", [&] { ShowWindow(dialog, SW_HIDE); }, {}, false},
        {"foreground while hidden",
         [&] { SetForegroundWindow(Flagged(dialog)); },
         {WA_ACTIVE},
         false},
        {"show the active hidden one", [&] { ShowWindow(Flagged(dialog), SW_SHOW); }, {}, true},
        {"hide the active one", [&] { ShowWindow(dialog, SW_HIDE); }, {WA_INACTIVE}, false},
        {"show with the platform's maximise",
         [&] { ShowWindow(dialog, SW_MAXIMIZE); },
         {WA_ACTIVE},
         true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        recorder_.Clear();
        step.call();
        // There is no Pump between the call and this check, so activation messages have to reach
        // the procedure before the call returns.
        EXPECT_EQ(ActivationStates(recorder_), step.states);
        EXPECT_EQ(IsWindowVisible(dialog) != FALSE, step.visible);
    }
}

TEST_F(ActivationTest, HidingTheActiveWindowActivatesTheNextShownOne) {
    HWND below = CreatePanel(u"Below");
    HWND above = CreatePanel(u"Above");
    SetForegroundWindow(above);
    Pump();
    recorder_.Clear();
    ShowWindow(above, SW_HIDE);
    auto activations = recorder_.Of(WM_ACTIVATE);
    // Stops the test here if the count is off, since the lines below index both entries. The old
    // window must hear of its loss before the next one is activated.
    ASSERT_EQ(activations.size(), 2u);
    EXPECT_EQ(activations[0].window, above);
    EXPECT_EQ(LOWORD(activations[0].wParam), WA_INACTIVE);
    EXPECT_EQ(activations[1].window, below);
    EXPECT_EQ(LOWORD(activations[1].wParam), WA_ACTIVE);
    EXPECT_EQ(GetForegroundWindow(), below);
}

TEST_F(ActivationTest, TheTrayRoundTripOfTheProgram) {
    // On activation the program shows itself (and would take its tray icon away).
    HWND self = nullptr;
    // Captures self by reference because the handle is known only once CreatePanel returns. An
    // activation during creation sees null, for which ShowWindow merely returns FALSE.
    recorder_.handlers[WM_ACTIVATE] = [&](HWND, WPARAM w, LPARAM) -> INT_PTR {
        if (LOWORD(w) == WA_ACTIVE) ShowWindow(self, SW_SHOW);
        return FALSE;
    };
    self = CreatePanel();
    SetForegroundWindow(self);
    Pump();
    ShowWindow(self, SW_MINIMIZE);
    ShowWindow(self, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(self));
    // The only window was deactivated by the minimise, so nothing is left to take the foreground.
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    recorder_.Clear();
    // Activation alone leaves a hidden window hidden; it becomes visible through the handler's
    // nested ShowWindow, which must not cause a second WA_ACTIVE.
    SetForegroundWindow(self);
    EXPECT_TRUE(IsWindowVisible(self));
    EXPECT_EQ(ActivationStates(recorder_), std::vector<WORD>{WA_ACTIVE});
    Pump();
    EXPECT_EQ(recorder_.Count(WM_PAINT), 1u);
}

TEST_F(ActivationTest, ShowAndForegroundRejectWhatIsNoWindow) {
    EXPECT_FALSE(ShowWindow(nullptr, SW_SHOW));
    EXPECT_FALSE(SetForegroundWindow(nullptr));
    // A window of a process that is not on this device.
    HWND stranger = sim::user::MakeWindowHandle(999999, 3);
    EXPECT_FALSE(ShowWindow(stranger, SW_SHOW));
    EXPECT_FALSE(SetForegroundWindow(stranger));
    EXPECT_FALSE(IsWindowVisible(stranger));
    // Starts at a non-zero value so that the check below proves the call wrote 0 and did not just
    // leave the variable alone.
    DWORD pid = 77;
    EXPECT_EQ(GetWindowThreadProcessId(stranger, &pid), 0u);
    EXPECT_EQ(pid, 0u);
}

TEST_F(ActivationTest, EnumWindowsListsTopLevelWindowsTopmostFirst) {
    HWND first = CreatePanel(u"First");
    HWND second = CreatePanel(u"Second");
    std::vector<HWND> seen;
    auto collect = [](HWND w, LPARAM p) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
        return TRUE;
    };
    EnumWindows(collect, reinterpret_cast<LPARAM>(&seen));
    EXPECT_EQ(seen, (std::vector<HWND>{second, first}));
    // Coming to the foreground also moves a window to the top, so the order flips from second,
    // first to first, second.
    SetForegroundWindow(first);
    seen.clear();
    EnumWindows(collect, reinterpret_cast<LPARAM>(&seen));
    EXPECT_EQ(seen, (std::vector<HWND>{first, second}));
    // The enumeration stops when the callback says so.
    seen.clear();
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&seen));
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(ActivationTest, OwnedWindowsComeForwardWithTheirOwner) {
    HWND owner = CreatePanel(u"Owner");
    // The style has no WS_CHILD, so the parent argument makes this a top-level window owned by the
    // first one, and EnumWindows lists it.
    HWND owned = CreatePanel(u"Owned", kPanelStyle, 0, owner);
    HWND other = CreatePanel(u"Other");
    // Before this call the last created window, Other, is on top. Raising the owner takes the
    // owned window along and keeps it above, yet the owner is the one that becomes foreground.
    SetForegroundWindow(Flagged(owner));
    std::vector<HWND> seen;
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&seen));
    EXPECT_EQ(seen, (std::vector<HWND>{owned, owner, other}));
    EXPECT_EQ(GetForegroundWindow(), owner);
}

TEST_F(ActivationTest, FullScreenRequestsAreRecordedForWindowsOnly) {
    HWND dialog = CreatePanel();
    EXPECT_TRUE(SHFullScreen(dialog, SHFS_HIDESIPBUTTON));
    EXPECT_EQ(sim::user::FullScreenState(dialog), static_cast<DWORD>(SHFS_HIDESIPBUTTON));
    EXPECT_TRUE(SHFullScreen(Flagged(dialog), SHFS_SHOWTASKBAR));
    // The later request replaces the earlier one; a combination of both flags would fail this
    // comparison. It was made through the flagged handle and is read back through the plain one.
    EXPECT_EQ(sim::user::FullScreenState(dialog), static_cast<DWORD>(SHFS_SHOWTASKBAR));
    EXPECT_FALSE(SHFullScreen(nullptr, SHFS_SHOWTASKBAR));
    EXPECT_FALSE(SHFullScreen(sim::user::MakeWindowHandle(999999, 1), SHFS_SHOWTASKBAR));
}

}  // namespace
}  // namespace usertest
