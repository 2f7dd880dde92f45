// The main dialog procedure's table of messages and commands.
#include "app/app.h"
#include "app_test_support.h"
#include "codec/codec.h"
#include "panel/sliders.h"
#include "panel/stylus.h"
#include "profiles/profiles.h"
#include "skin/skin.h"
#include "tray/tray.h"

namespace {

using apptest::AnswerBoxes;
using apptest::AppTest;
using apptest::KnobOffsets;
using apptest::ProgramRecord;

// What a message could have changed in the program's state.
struct Snapshot {
    // Take fills these fields by position, so their order here must match its initialiser list. A
    // new field also needs a line in operator==, or a change to it goes unseen.
    std::array<uint8_t, 9> record;
    DWORD volume;
    std::array<int, 5> offsets;
    SliderTrack first;
    int activeSlider;
    int saveMode;
    DrawingSurfaces surfaces;
    // Counts driver opens, which exposes a message that used the device even when all values ended
    // up the same.
    int deviceRequests;

    static Snapshot Take() {
        const auto& counters = sim::wave::ProcessCounters();
        return {ProgramRecord(), MasterVolume, KnobOffsets(), SliderTable[0],
                ActiveSlider,    SaveMode,     PanelSurfaces, counters.opens};
    }
    // The first slider's left, top and length stand for the whole layout, since turning the screen
    // moves it. Knob positions are compared separately for all five sliders.
    bool operator==(const Snapshot& o) const {
        return record == o.record && volume == o.volume && offsets == o.offsets &&
               first.left == o.first.left && first.top == o.first.top &&
               first.length == o.first.length && activeSlider == o.activeSlider &&
               saveMode == o.saveMode && surfaces.skinDC == o.surfaces.skinDC &&
               surfaces.backBuffer == o.surfaces.backBuffer && deviceRequests == o.deviceRequests;
    }
};

class DialogProcedure : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // A record without zeros and a finished layout give the tests state that an unwanted
        // message could disturb. No skin is loaded and MainDialog stays null.
        sim::wave::WriteRecord({1, 2, 3, 4, 5, 6, 7, 8, 9});
        ReadCodecSettings();
        LayoutSliders();
        sim::wave::ProcessCounters() = {};
    }
};

TEST_F(DialogProcedure, MessagesOutsideTheTableDoNothing) {
    // The last entry, 0x10401, equals WM_USER + 1 in its low 16 bits. That message is otherwise
    // left out of the list, so the entry checks that the whole number is compared.
    const UINT messages[] = {WM_NULL,       WM_DESTROY,  WM_SETFOCUS, WM_CLOSE,
                             WM_ERASEBKGND, WM_CHAR,     WM_KEYDOWN,  WM_KEYUP,
                             WM_USER,       WM_USER + 2, 0x0203,      0x0401 + 0x10000};
    Snapshot before = Snapshot::Take();
    for (UINT message : messages) {
        // A box would not show in the snapshot, and left unanswered it would block the test, so
        // boxes are collected as well.
        auto boxes = AnswerBoxes([&] {
            EXPECT_EQ(MainDialogProc(nullptr, message, 1, MAKELPARAM(30, 600)), 0) << message;
        });
        EXPECT_TRUE(boxes.empty()) << message;
        EXPECT_TRUE(Snapshot::Take() == before) << "message " << message;
    }
}

// Only the display-reset notice rebuilds the panel, even after the screen
// has turned: any other setting change keeps the portrait layout.
TEST_F(DialogProcedure, OnlyTheDisplayResetRebuilds) {
    UseScreen(640, 480);
    Snapshot before = Snapshot::Take();
    // 0x3001 and 0x3003 are the neighbours of SETTINGCHANGE_RESET, and 0x13002 matches it only in
    // the low 16 bits, so the full wParam has to be equal.
    for (WPARAM wParam : {WPARAM(0), WPARAM(1), WPARAM(0x3001), WPARAM(0x3003), WPARAM(0x13002)}) {
        EXPECT_EQ(MainDialogProc(nullptr, WM_SETTINGCHANGE, wParam, 0), 0) << wParam;
        EXPECT_TRUE(Snapshot::Take() == before) << "wParam " << wParam;
    }
}

// Without a skin the rebuild still reads the device and lays out anew, after
// the skin's own error box.
TEST_F(DialogProcedure, TheRebuildGoesOnWhenTheSkinIsMissing) {
    // This relies on skin_l.jpg being absent beside the test executable; with the fixtures written
    // there, no error box would open.
    UseScreen(640, 480);
    // Only the last byte differs from the record read in SetUp, so finding 0x55 in the program
    // proves that the device was read again.
    sim::wave::WriteRecord({1, 2, 3, 4, 5, 6, 7, 8, 0x55});
    INT_PTR result = -1;
    auto boxes = AnswerBoxes([&result] {
        result = MainDialogProc(nullptr, WM_SETTINGCHANGE, SETTINGCHANGE_RESET, 0x1234);
    });
    EXPECT_EQ(result, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"Couldn't open skin.bmp!");
    EXPECT_EQ(CodecSettings[8], 0x55);
    // The top of the first track in the landscape layout, so the sliders were laid out for the
    // turned screen.
    EXPECT_EQ(SliderTable[0].top, 94);
    EXPECT_EQ(sim::wave::ProcessCounters().reads, 1);
}

TEST_F(DialogProcedure, ProfileCommandsIgnoreTheHighBits) {
    // The four values differ so that each can be followed to its byte: HpVol 3 goes to byte 7, t3D
    // 4 to byte 5, Treble 5 to byte 4 and Bass 6 to byte 3. The other five bytes keep what SetUp
    // read.
    apptest::WriteSlotValue(1, L"HpVol", REG_DWORD, {3});
    apptest::WriteSlotValue(1, L"t3D", REG_DWORD, {4});
    apptest::WriteSlotValue(1, L"Treble", REG_DWORD, {5});
    apptest::WriteSlotValue(1, L"Bass", REG_DWORD, {6});
    EXPECT_EQ(MainDialogProc(nullptr, WM_COMMAND, 0xABCD0000u | 1401, 0x77), 0);
    EXPECT_EQ(ProgramRecord(), (std::array<uint8_t, 9>{1, 2, 3, 6, 5, 4, 7, 3, 9}));
    EXPECT_EQ(sim::wave::ProcessCounters().writes, 1);

    // Slots 2 to 4 were never written, so each command must report its own slot number, which
    // shows that 1400 + slot selects the slot.
    for (int slot = 2; slot <= 4; ++slot) {
        auto boxes = AnswerBoxes([slot] {
            EXPECT_EQ(MainDialogProc(nullptr, WM_COMMAND, 0xFFFF0000u | (1400 + slot), 0), 0);
        });
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, L"No profile saved in slot " + std::to_wstring(slot) + L"!");
    }
}

TEST_F(DialogProcedure, UnknownCommandsDoNothing) {
    Snapshot before = Snapshot::Take();
    // 3 follows IDOK and IDCANCEL, which are 1 and 2; 1400 and 1407 lie just outside the program's
    // own range, whose first id is 1401 and last 1406.
    for (WPARAM id : {WPARAM(0), WPARAM(3), WPARAM(1400), WPARAM(1407), WPARAM(0xFFFF)}) {
        auto boxes =
            AnswerBoxes([id] { EXPECT_EQ(MainDialogProc(nullptr, WM_COMMAND, id, 0), 0); });
        EXPECT_TRUE(boxes.empty()) << id;
        EXPECT_TRUE(Snapshot::Take() == before) << "command " << id;
    }
}

// Positions are two unsigned 16-bit halves, x below and y above.
TEST_F(DialogProcedure, StylusPositionsAreUnsignedHalves) {
    // A hand-made track replaces the laid-out one, so the numbers below don't depend on the
    // layout: left 50, top 195, length 200, knob offset 0.
    SliderTable[3] = {50, 195, 200, 0, 8, 0};
    EXPECT_EQ(MainDialogProc(nullptr, WM_LBUTTONDOWN, 0, (200 << 16) | 100), 0);
    EXPECT_EQ(ActiveSlider, 3);
    EXPECT_EQ(MainDialogProc(nullptr, WM_MOUSEMOVE, 0, (200 << 16) | 100), 0);
    // The knob is centred under the stylus: half its width of 48 is taken off, which gives an
    // offset of 26.
    EXPECT_EQ(SliderTable[3].knobOffset, 100 - 24 - 50);
    MainDialogProc(nullptr, WM_MOUSEMOVE, 0, 0xFFFF);  // 65535, not -1
    // The offset is held at the track length less the knob width, 152. Read as -1, the same
    // position would have pushed the knob to the left end instead. The y half is 0 here, so the
    // drag goes on even away from the track.
    EXPECT_EQ(SliderTable[3].knobOffset, 200 - 48);
    EXPECT_EQ(MainDialogProc(nullptr, WM_LBUTTONUP, 0, 0xFFFFFFFF), 0);
    EXPECT_EQ(ActiveSlider, -1);
    // With no active slider a move leaves the knob where it was.
    MainDialogProc(nullptr, WM_MOUSEMOVE, 0, (200 << 16) | 100);
    EXPECT_EQ(SliderTable[3].knobOffset, 200 - 48);
}

TEST_F(DialogProcedure, PaintAndInitialisationReturnOne) {
    // The passive procedure keeps MainDialogProc out of the window's creation, so it sees only the
    // messages sent by hand below.
    HWND window = apptest::CreateTestDialog(apptest::PassiveDialogProc, false);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(MainDialogProc(window, WM_INITDIALOG, 0, 0), 1);
    EXPECT_EQ(TrayIconData.hWnd, window);
    EXPECT_EQ(MainDialogProc(window, WM_PAINT, 0, 0), 1);
}

TEST_F(DialogProcedure, ActivationOtherThanActiveDoesNothing) {
    ASSERT_NE(apptest::CreateMainDialogForTest(), nullptr);
    HideToTray();
    ASSERT_FALSE(IsWindowVisible(MainDialog));
    // 0x10000 has a low half of 0, which is WA_INACTIVE; the state is in the low half and the
    // upper half must not count as activation.
    for (WPARAM wParam : {WPARAM(WA_INACTIVE), WPARAM(WA_CLICKACTIVE), WPARAM(0x10000)}) {
        EXPECT_EQ(MainDialogProc(MainDialog, WM_ACTIVATE, wParam, 0), 0);
        EXPECT_FALSE(IsWindowVisible(MainDialog)) << wParam;
        EXPECT_TRUE(apptest::TrayIconShown()) << wParam;
    }
    // The same upper bits with WA_ACTIVE below them do bring the window back and remove the icon.
    EXPECT_EQ(MainDialogProc(MainDialog, WM_ACTIVATE, 0x10000 | WA_ACTIVE, 0), 0);
    EXPECT_TRUE(IsWindowVisible(MainDialog));
    EXPECT_FALSE(apptest::TrayIconShown());
}

// The process ends inside the call, with exit code 0.
TEST(DialogProcedureDeathTest, OkCancelAndExitEndTheProgram) {
    // In this style the child process starts the test binary afresh instead of continuing from a
    // fork, so it does not inherit the parent's threads or state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (WPARAM command : {WPARAM(IDOK), WPARAM(IDCANCEL), WPARAM(1406), WPARAM(0x10000 | IDOK)}) {
        EXPECT_EXIT(MainDialogProc(nullptr, WM_COMMAND, command, 0), testing::ExitedWithCode(0), "")
            << command;
    }
}

}  // namespace
