// The panel driven by the stylus: knobs that write the device on every move,
// the button strip, the profiles and the tray, on a portrait VGA device.
#include <gtest/gtest.h>

#include <fstream>

#include "device.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr int kBar = 52;                                 // navigation bar at VGA
constexpr int kSliderTop[5] = {75, 162, 243, 329, 407};  // portrait, panel rows
constexpr int kStripY = 560 + 10 + kBar;                 // a screen row inside the strip

// Screen x of the middle of each strip button, portrait.
constexpr int kSave = 30, kProfile1 = 97, kProfile2 = 171, kProfile3 = 244, kProfile4 = 317,
              kMinimise = 386, kAbout = 449;

// The tool takes its coordinates as text arguments.
std::string S(int v) {
    return std::to_string(v);
}
// Screen row ten below the top of the slider's hit box, which is 21 rows high: slider 4 gives 407
// + 52 + 10 = 469.
int SliderY(int slider) {
    return kSliderTop[slider] + kBar + 10;
}

// A started program with its panel showing. GoogleTest builds a new fixture for each test, so each
// gets its own Device with a fresh home, and no profile carries over from one test to the next.
class Panel : public ::testing::Test {
  protected:
    void SetUp() override {
        // Set before the start, so the program begins from this record. Bytes 0 to 2 and 6 are
        // nonzero marks that no slider changes; a write that lost them would show.
        device.Must({"codec-set", "a1a2a3000000a60000", "00000000"});
        pid = device.Start();
        device.WaitForPanel();
    }

    // Drags slider i's knob from its track's left end to screen x.
    void DragTo(int slider, int x, int steps = 10) {
        // The press lands at x 30 wherever the knob stands. DragTo(4, 470) sends "drag 30 469 470
        // 469 10".
        device.Must({"drag", "30", S(SliderY(slider)), S(x), S(SliderY(slider)), S(steps)});
    }

    // Null when no box is open.
    Json Box() { return device.Status()["box"]; }

    void ExpectBox(const std::string& caption, const std::string& text) {
        Json box = Box();
        // ASSERT leaves just this helper, not the calling test, but it keeps the lines below from
        // reading a null box.
        ASSERT_FALSE(box.is_null()) << "no box open";
        EXPECT_EQ(box["caption"], caption);
        EXPECT_EQ(box["text"], text);
    }

    void Tap(int x, int y) { device.Must({"tap", S(x), S(y)}); }

    Device device;
    pid_t pid = 0;
};

// Sliders 4, 3, 2 and 1 write bytes 3, 4, 5 and 7 of the record; slider 0 writes the volume.
TEST_F(Panel, DraggingEachSliderWritesOnlyItsOwnValue) {
    struct Case {
        int slider;
        int x;
        const char* record;
        const char* volume;
    };
    // Dragged to the far right: the top values of a portrait drag; bytes 0, 1,
    // 2 and 6 and 8 come back as the device gave them.
    for (const Case& c : {Case{4, 470, "a1a2a30b0000a60000", "00000000"},
                          Case{3, 470, "a1a2a30b0800a60000", "00000000"},
                          Case{2, 470, "a1a2a30b0808a60000", "00000000"},
                          Case{1, 470, "a1a2a30b0808a60700", "00000000"},
                          Case{0, 470, "a1a2a30b0808a60700", "ffb3ffb3"},
                          Case{4, 0, "a1a2a3000808a60700", "ffb3ffb3"}}) {
        SCOPED_TRACE(c.slider);
        DragTo(c.slider, c.x);
        EXPECT_EQ(device.Record(), c.record);
        EXPECT_EQ(device.Volume(), c.volume);
    }
}

TEST_F(Panel, ATapAndLiftWithoutMovingWritesNothing) {
    // Set behind the program's back, which still holds the zeros from SetUp. Even a write of an
    // unchanged value would therefore replace these 05 bytes and be seen.
    device.Must({"codec-set", "a1a2a3050505a60500", "12341234"});
    Tap(200, SliderY(4));
    EXPECT_EQ(device.Record(), "a1a2a3050505a60500");
    EXPECT_EQ(device.Volume(), "12341234");
}

TEST_F(Panel, MovesWithNoSliderHeldDoNothing) {
    device.Must({"codec-set", "a1a2a3050505a60500", "12341234"});
    // Down on empty panel between two tracks, then across the Bass track.
    device.Must({"down", "200", S(kSliderTop[3] + kBar + 40)});
    for (int x : {100, 200, 300, 400}) device.Must({"move", S(x), S(SliderY(4))});
    device.Must({"up", "400", S(SliderY(4))});
    EXPECT_EQ(device.Record(), "a1a2a3050505a60500");
}

// The hit box of slider 4 runs from x 25 to 457 and from panel row 407 to 427, both ends included.
// The cases touch each edge and the first pixel outside on the left, right and bottom.
TEST_F(Panel, HitBoxEdgesHoldTheSliderAndOnePixelBelowDoesNot) {
    struct Case {
        int x;
        int panelY;
        bool held;
    };
    int top = kSliderTop[4];
    for (const Case& c : {Case{25, top + 10, true}, Case{457, top + 10, true}, Case{200, top, true},
                          Case{200, top + 20, true}, Case{200, top + 21, false},
                          Case{24, top + 10, false}, Case{458, top + 10, false}}) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.panelY));
        // Set again for each case, because a held slider in the case before has overwritten the
        // record.
        device.Must({"codec-set", "a1a2a3050505a60500", "00000000"});
        device.Must({"down", S(c.x), S(c.panelY + kBar)});
        // x 470 is outside the hit box, yet a slider that was held at the press still follows and
        // reaches its top value.
        device.Must({"move", "470", S(c.panelY + kBar)});
        device.Must({"up", "470", S(c.panelY + kBar)});
        // A held slider writes the program's record, Bass at its top value;
        // otherwise the driver keeps what was set.
        EXPECT_EQ(device.Record(), c.held ? "a1a2a30b0000a60000" : "a1a2a3050505a60500");
    }
}

TEST_F(Panel, AboutShowsItsBoxAndTheStripEdgeIsExact) {
    Tap(kAbout, kStripY);
    Json box = Box();
    ASSERT_FALSE(box.is_null());
    EXPECT_EQ(box["caption"], "About");
    std::string text = box["text"];
    // The first 41 characters are the title line with its line break. The rest of the text is
    // compared only with itself, when the box opens again below.
    EXPECT_EQ(text.substr(0, 41), "               Mirelo .10               \n");
    device.Must({"dismiss"});

    // Row 559 of the panel is not the strip; row 560 is.
    Tap(kAbout, 559 + kBar);
    EXPECT_TRUE(Box().is_null());
    // On the screen the edge lies between rows 611 and 612.
    Tap(kAbout, 560 + kBar);
    ExpectBox("About", text);
    device.Must({"dismiss"});
}

TEST_F(Panel, SaveThenProfileStoresFourOneByteValues) {
    // Two different values, the top one and one from mid-track, so that mixed-up bytes would show
    // in the stored profile.
    DragTo(4, 470);  // Bass 11
    DragTo(2, 200);
    Tap(kSave, kStripY);
    ExpectBox("Save Profile",
              "After tapping ok, tap the profile you want to save or tap save again to cancel.");
    device.Must({"dismiss"});
    Tap(kProfile3, kStripY);
    ExpectBox("Profile Saved", "Profile 3 Saved!");
    device.Must({"dismiss"});

    std::string reg = device.Must({"reg"});
    std::string record = device.Record();
    // Byte i is the two hex digits from 2 * i: byte 7, HpVol, starts at digit 14.
    auto byte = [&](int i) { return record.substr(static_cast<size_t>(i) * 2, 2); };
    std::string key = "[HKEY_CURRENT_USER\\SOFTWARE\\mirelo\\Profile3]\n";
    size_t at = reg.find(key);
    ASSERT_NE(at, std::string::npos) << reg;
    // The section ends before the blank line that follows it. The cut drops the newline of its
    // last value, which the search below adds back so that each value can be matched as a whole
    // line.
    std::string section = reg.substr(at, reg.find("\n\n", at) - at);
    for (const auto& [name, index] :
         {std::pair<const char*, int>{"HpVol", 7}, {"t3D", 5}, {"Treble", 4}, {"Bass", 3}}) {
        std::string line = std::string("\"") + name + "\"=hex(4):" + byte(index) + "\n";
        EXPECT_NE((section + "\n").find(line), std::string::npos) << section;
    }

    // Change everything, then load the slot again: the four bytes come back.
    DragTo(4, 0);
    DragTo(2, 470);
    Tap(kProfile3, kStripY);
    EXPECT_TRUE(Box().is_null());
    // Comparing the whole record also shows that loading left the bytes outside the profile alone.
    EXPECT_EQ(device.Record(), record);
}

TEST_F(Panel, SaveTwiceCancelsAndWritesNothing) {
    Tap(kSave, kStripY);
    device.Must({"dismiss"});
    Tap(kSave, kStripY);
    ExpectBox("Save Profile", "Save Cancelled.");
    device.Must({"dismiss"});
    // The home is fresh, so any mirelo key in the registry would come from the cancelled save.
    EXPECT_EQ(device.Must({"reg"}).find("mirelo"), std::string::npos);
    // Back in the load state: the profile button loads (and finds nothing).
    Tap(kProfile1, kStripY);
    ExpectBox("Error", "No profile saved in slot 1!");
    device.Must({"dismiss"});
}

TEST_F(Panel, AnUnsavedSlotShowsItsErrorAndChangesNothing) {
    // Taken before the tap, so the comparison covers the whole record and not just the four
    // profile bytes.
    std::string record = device.Record();
    Tap(kProfile3, kStripY);
    ExpectBox("Error", "No profile saved in slot 3!");
    device.Must({"dismiss"});
    EXPECT_EQ(device.Record(), record);
}

TEST_F(Panel, AProfileFromAnotherProgramLoadsLowBytesAndMissingValuesAsZero) {
    std::filesystem::path file = device.Home() / "import.reg";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // tool imports it.
    std::ofstream(file) << "Windows Registry Editor Version 5.00\n\n"
                           "[HKEY_CURRENT_USER\\SOFTWARE\\mirelo\\Profile2]\n"
                           "\"HpVol\"=dword:00000304\n"
                           "\"t3D\"=hex(4):fe\n"
                           "\"Treble\"=dword:00000102\n";
    device.Must({"reg-import", file.string()});
    // Bass must be nonzero before the load, or a missing value read as 0 could not be told from
    // one that was skipped. The raised volume shows in the same way that a load leaves it alone.
    DragTo(4, 470);
    DragTo(0, 470);
    ASSERT_EQ(device.Volume(), "ffb3ffb3");
    Tap(kProfile2, kStripY);
    EXPECT_TRUE(Box().is_null());
    // Bass (byte 3) missing -> 0, Treble 02, t3D fe, HpVol 04; the rest and
    // the master volume as they were.
    EXPECT_EQ(device.Record(), "a1a2a30002fea60400");
    EXPECT_EQ(device.Volume(), "ffb3ffb3");
}

TEST_F(Panel, TheTrayHidesThePanelAndItsMenuBringsItBack) {
    Tap(kMinimise, kStripY);
    // A Json status is a snapshot, so it is fetched again after each step that changes the screen.
    Json status = device.Status();
    ASSERT_EQ(status["tray"].size(), 1u);
    EXPECT_EQ(status["tray"][0]["pid"], pid);
    EXPECT_EQ(status["tray"][0]["id"], 1);
    EXPECT_EQ(status["windows"][0]["visible"], false);

    device.Must({"tray-tap"});
    Json menu = device.Status()["menu"];
    ASSERT_TRUE(menu.is_array());
    std::vector<std::string> items;
    for (const auto& item : menu) items.push_back(item["text"]);
    // Compares the order as well as the names.
    EXPECT_EQ(items, (std::vector<std::string>{"Profile 1", "Profile 2", "Profile 3", "Profile 4",
                                               "Show", "Exit"}));
    device.Must({"menu-pick", "Show"});

    status = device.Status();
    EXPECT_TRUE(status["tray"].empty());
    EXPECT_TRUE(status["menu"].is_null());
    EXPECT_EQ(status["windows"][0]["visible"], true);
    EXPECT_EQ(status["windows"][0]["foreground"], true);
}

TEST_F(Panel, AProfileFromTheTrayMenuLoadsAndKeepsThePanelHidden) {
    Tap(kSave, kStripY);
    device.Must({"dismiss"});
    Tap(kProfile4, kStripY);
    device.Must({"dismiss"});
    std::string saved = device.Record();
    DragTo(3, 0);
    DragTo(1, 470);
    // Slider 1 at x 470 puts 07 into byte 7. Without a difference here the load below would prove
    // nothing.
    ASSERT_NE(device.Record(), saved);

    Tap(kMinimise, kStripY);
    device.Must({"tray-tap"});
    device.Must({"menu-pick", "Profile 4"});
    Json status = device.Status();
    EXPECT_EQ(device.Record(), saved);
    // The icon is still there and the window still hidden, so the load did not bring the panel
    // back.
    EXPECT_EQ(status["tray"].size(), 1u);
    EXPECT_EQ(status["windows"][0]["visible"], false);
}

TEST_F(Panel, TheSaveStateSurvivesHidingShowingAndRotation) {
    Tap(kSave, kStripY);
    device.Must({"dismiss"});
    Tap(kMinimise, kStripY);
    device.Must({"tray-tap"});
    device.Must({"menu-pick", "Show"});
    // Rotated twice because kProfile1 and kStripY are portrait positions, and the tap below relies
    // on them.
    device.Must({"rotate"});
    device.Must({"rotate"});
    Tap(kProfile1, kStripY);
    // A save box, not the "No profile saved" error, proves that the program still waits for a slot
    // to save to.
    ExpectBox("Profile Saved", "Profile 1 Saved!");
    device.Must({"dismiss"});
}

TEST_F(Panel, ExitFromTheTrayMenuRemovesTheIconAndEndsWithZero) {
    Tap(kMinimise, kStripY);
    device.Must({"tray-tap"});
    device.Must({"menu-pick", "Exit"});
    // The tool still answers after the program has ended, so the empty tray can be checked next.
    EXPECT_EQ(device.WaitExit(pid), 0);
    EXPECT_TRUE(device.Status()["tray"].empty());
}

TEST_F(Panel, ASecondStartWhileHiddenBringsThePanelBack) {
    Tap(kMinimise, kStripY);
    pid_t second = device.Start();
    // The second copy ends by itself with 0; the window checked below belongs to the first.
    EXPECT_EQ(device.WaitExit(second), 0);
    Json status = device.Status();
    EXPECT_TRUE(status["tray"].empty());
    EXPECT_EQ(status["windows"][0]["visible"], true);
    EXPECT_EQ(status["windows"][0]["foreground"], true);
}

TEST_F(Panel, AProfileSavedJustBeforeAKillIsThereAfterARestart) {
    DragTo(4, 300);
    Tap(kSave, kStripY);
    device.Must({"dismiss"});
    Tap(kProfile2, kStripY);
    std::string saved = device.Record();
    device.Kill(pid);  // the confirmation box is still open

    // Puts the driver back to its starting record, so the dragged Bass value can return only from
    // the stored profile.
    device.Must({"codec-set", "a1a2a3000000a60000", "00000000"});
    // Kill has waited for the old process to end, so this start does not meet a running copy.
    pid = device.Start();
    device.WaitForPanel();
    Tap(kProfile2, kStripY);
    EXPECT_TRUE(Box().is_null());
    EXPECT_EQ(device.Record(), saved);
}

}  // namespace
}  // namespace e2e
