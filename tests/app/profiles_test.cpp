// Profile slots in the registry and the save mode of the profile buttons.
#include "profiles/profiles.h"
#include "app_test_support.h"
#include "codec/codec.h"
#include "panel/sliders.h"

namespace {

using apptest::AnswerBoxes;
using apptest::AppTest;
using apptest::DeviceRecord;
using apptest::KnobOffsets;
using apptest::ProgramRecord;
using apptest::ReadSlotValue;
using apptest::SlotExists;
using apptest::WriteSlotValue;
using Record = std::array<uint8_t, 9>;

// In the same order as the arguments of SetValues, which differs from the order of the bytes in
// the codec record.
const wchar_t* const ValueNames[] = {L"HpVol", L"t3D", L"Treble", L"Bass"};

class Profiles : public AppTest {
  protected:
    // In the record, bytes 3, 4, 5 and 7 are Bass, Treble, T3D and HpVol; the values from 0xA0 up
    // mark the bytes that a profile must leave alone. The counters are cleared last, so a test
    // sees only its own opens and writes of the device.
    void SetUp() override {
        AppTest::SetUp();
        sim::wave::WriteRecord({0xA0, 0xA1, 0xA2, 3, 4, 5, 0xA6, 7, 0xA8});
        sim::wave::WriteVolume(0x00003000);
        ReadCodecSettings();
        LayoutSliders();
        sim::wave::ProcessCounters() = {};
    }

    void SetValues(int hpVol, int t3D, int treble, int bass) {
        CodecSettings[HpVolByte] = (BYTE)hpVol;
        CodecSettings[T3DByte] = (BYTE)t3D;
        CodecSettings[TrebleByte] = (BYTE)treble;
        CodecSettings[BassByte] = (BYTE)bass;
    }

    // Makes the registry refuse every write from now on: its writers' lock
    // cannot be taken where a folder stands in the lock file's place.
    void BreakRegistryWrites() {
        // The lock file has to go first, because a directory cannot be created over an existing
        // file.
        std::filesystem::remove(home_ / "registry" / "HKCU.lock");
        std::filesystem::create_directories(home_ / "registry" / "HKCU.lock");
    }
};

// 0x80 and 0xFF are included because the codec bytes are signed: they must pass through the
// registry unchanged and still count as -128 and -1 when the knobs are placed.
TEST_F(Profiles, SavedBytesComeBackExactly) {
    SetValues(0x80, 0xFF, 8, 0);
    auto boxes = AnswerBoxes([] { SaveProfile(2); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"Profile Saved");
    EXPECT_EQ(boxes[0].text, L"Profile 2 Saved!");

    const BYTE stored[] = {0x80, 0xFF, 8, 0};
    for (int n = 0; n < 4; ++n) {
        auto value = ReadSlotValue(2, ValueNames[n]);
        EXPECT_TRUE(value.present) << ValueNames[n];
        EXPECT_EQ(value.type, (DWORD)REG_DWORD) << ValueNames[n];
        // The type says REG_DWORD, yet the data is a single byte.
        EXPECT_EQ(value.data, std::vector<BYTE>{stored[n]}) << ValueNames[n];
    }

    // Other values are held before the load, so the expected ones can only come from the slot.
    SetValues(1, 2, 3, 4);
    EXPECT_TRUE(AnswerBoxes([] { LoadProfile(2); }).empty());
    Record expected = {0xA0, 0xA1, 0xA2, 0, 8, 0xFF, 0xA6, 0x80, 0xA8};
    EXPECT_EQ(ProgramRecord(), expected);
    EXPECT_EQ(DeviceRecord(), expected);
    // Negative bytes place their knobs left of the track.
    EXPECT_EQ(SliderTable[1].knobOffset, -6253);
    EXPECT_EQ(SliderTable[2].knobOffset, -42);
}

TEST_F(Profiles, SavingAgainReplacesTheValues) {
    EXPECT_FALSE(SlotExists(4));
    SetValues(1, 1, 1, 1);
    AnswerBoxes([] { SaveProfile(4); });
    EXPECT_TRUE(SlotExists(4));
    SetValues(6, 7, 8, 9);
    AnswerBoxes([] { SaveProfile(4); });
    EXPECT_EQ(ReadSlotValue(4, L"HpVol").data, std::vector<BYTE>{6});
    EXPECT_EQ(ReadSlotValue(4, L"Bass").data, std::vector<BYTE>{9});
}

// A load takes bytes 3, 4, 5 and 7 only; the master volume and the driver's
// own bytes stay, and knob 0 is placed again from the volume held.
TEST_F(Profiles, LoadingChangesTheFourValuesOnly) {
    WriteSlotValue(1, L"HpVol", REG_DWORD, {2});
    // Of a four-byte value only the first byte, 0x78, is taken.
    WriteSlotValue(1, L"t3D", REG_DWORD, {0x78, 0x56, 0x34, 0x12});  // by another program
    WriteSlotValue(1, L"Treble", REG_DWORD, {6});
    // A wrong position on purpose: the load has to move the knob back to where the held volume
    // puts it.
    SliderTable[0].knobOffset = 300;
    MasterVolume = 0x3000;

    LoadProfile(1);

    Record expected = {0xA0, 0xA1, 0xA2, 0, 6, 0x78, 0xA6, 2, 0xA8};  // Bass missing: 0
    EXPECT_EQ(ProgramRecord(), expected);
    EXPECT_EQ(DeviceRecord(), expected);
    EXPECT_EQ(MasterVolume, 0x3000u);
    // SetUp wrote only the low half; after the load both halves carry the master volume.
    EXPECT_EQ(sim::wave::ReadState().volume, 0x30003000u);
    // Knob 0 is 0x3000 x 342 / 58300 = 72.08 and T3D is 120 x 42.75 = 5130, far off the track,
    // since a loaded value is not clamped either.
    EXPECT_EQ(KnobOffsets(), (std::array<int, 5>{72, 97, 5130, 256, 0}));
    // The four values reach the device in one write of the whole record.
    EXPECT_EQ(sim::wave::ProcessCounters().writes, 1);
}

TEST_F(Profiles, AValueRemovedFromASlotLoadsAsZero) {
    SetValues(3, 4, 5, 6);
    AnswerBoxes([] { SaveProfile(3); });
    apptest::DeleteSlotValue(3, L"t3D");
    SetValues(0, 0, 0, 0);
    LoadProfile(3);
    EXPECT_EQ(CodecSettings[HpVolByte], 3);
    EXPECT_EQ(CodecSettings[T3DByte], 0);
    EXPECT_EQ(CodecSettings[TrebleByte], 5);
    EXPECT_EQ(CodecSettings[BassByte], 6);
}

// The slot is checked before anything else is touched: the device is not even opened. LoadProfile
// also leaves SaveMode as it was.
TEST_F(Profiles, AnEmptySlotIsReportedAndChangesNothing) {
    SaveMode = 1;
    auto record = ProgramRecord();
    auto offsets = KnobOffsets();
    auto boxes = AnswerBoxes([] { LoadProfile(3); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"Error");
    EXPECT_EQ(boxes[0].text, L"No profile saved in slot 3!");
    EXPECT_EQ(ProgramRecord(), record);
    EXPECT_EQ(KnobOffsets(), offsets);
    EXPECT_EQ(sim::wave::ProcessCounters().opens, 0);
    EXPECT_EQ(SaveMode, 1);
}

// A slot that must be created and one that only needs new values have to report the failure in the
// same way.
TEST_F(Profiles, ASaveThatTheRegistryRefusesIsReported) {
    AnswerBoxes([] { SaveProfile(2); });  // slot 2 exists, slot 1 does not
    BreakRegistryWrites();
    SetValues(8, 7, 6, 5);  // new values, which must reach the disk
    for (int slot : {1, 2}) {
        SaveMode = 1;
        auto boxes = AnswerBoxes([slot] { SaveProfile(slot); });
        ASSERT_EQ(boxes.size(), 1u) << "slot " << slot;
        EXPECT_EQ(boxes[0].caption, L"Error");
        EXPECT_EQ(boxes[0].text, L"Profile " + std::to_wstring(slot) + L" could not be saved!");
        // Save mode ends even when the save fails, so the next profile button loads again.
        EXPECT_EQ(SaveMode, 0);
    }
}

// The same button saves while SaveMode is 1 and loads while it is 0. A save resets the mode, so
// the second press loads what the first one stored, and a load that succeeds shows no box.
TEST_F(Profiles, ProfileButtonsFollowTheSaveMode) {
    SetValues(1, 2, 3, 4);
    auto toggled = AnswerBoxes([] { ToggleSaveMode(); });
    ASSERT_EQ(toggled.size(), 1u);
    EXPECT_EQ(SaveMode, 1);

    auto saved = AnswerBoxes([] { OnProfileButton(1); });
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].text, L"Profile 1 Saved!");
    EXPECT_EQ(SaveMode, 0);

    SetValues(0, 0, 0, 0);
    EXPECT_TRUE(AnswerBoxes([] { OnProfileButton(1); }).empty());
    EXPECT_EQ(CodecSettings[BassByte], 4);
    EXPECT_EQ(SaveMode, 0);
}

// Each tap shows one box, and the second cancels the mode. No profile button is pressed, so none
// of the four slots may appear.
TEST_F(Profiles, TappingSaveTwiceWritesNothing) {
    auto boxes = AnswerBoxes([] {
        ToggleSaveMode();
        ToggleSaveMode();
    });
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].caption, L"Save Profile");
    EXPECT_EQ(boxes[1].text, L"Save Cancelled.");
    EXPECT_EQ(SaveMode, 0);
    for (int slot = 1; slot <= 4; ++slot) EXPECT_FALSE(SlotExists(slot));
}

}  // namespace
