// Taking hold of a slider, dragging its knob onto the device, letting go.
#include "panel/stylus.h"
#include "app_test_support.h"
#include "codec/codec.h"
#include "panel/sliders.h"

namespace {

using apptest::AppTest;
using apptest::DeviceRecord;
using apptest::KnobOffsets;
using apptest::ProgramRecord;

// Feeds pen coordinates to OnPanelTap, OnPanelDrag and OnPanelRelease and checks which slider is
// held, where its knob lands and what reaches the simulated wave device. A tap picks the slider, a
// drag moves it and writes the codec record, and a release lets go, so the calls matter in that
// order. ActiveSlider carries the held slider between them; it holds one of these enumerators,
// which also index SliderTable, or -1 when nothing is held. Tests that change the screen call
// LayoutSliders again, because the tracks depend on it.
enum { Master, HpVol, T3D, Treble, Bass };

class Stylus : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        LayoutSliders();
        // Cleared last, so that device traffic from the steps above does not count towards a
        // test's totals.
        sim::wave::ProcessCounters() = {};
    }
    static const sim::wave::Counters& Counters() { return sim::wave::ProcessCounters(); }
};

// All four edges of each hit box hold; one row below holds nothing and lets
// go of the slider held before.
TEST_F(Stylus, HitBoxesIncludeTheirEdges) {
    struct Case {
        int width, height, scale;
    } screens[] = {{480, 640, 1}, {640, 480, 1}, {240, 320, 2}, {320, 240, 2}};
    for (const Case& screen : screens) {
        UseScreen(screen.width, screen.height, screen.scale);
        LayoutSliders();
        // The boxes shrink with the scale: 20 pixels high at scale 1, 10 at scale 2.
        int boxHeight = 20 / screen.scale;
        for (int i = 0; i < SliderCount; ++i) {
            const SliderTrack& t = SliderTable[i];
            const int edges[][2] = {{t.left, t.top},
                                    {t.left + t.length, t.top},
                                    {t.left, t.top + boxHeight},
                                    {t.left + t.length, t.top + boxHeight}};
            for (const auto& edge : edges) {
                // Without this reset, a tap that missed could pass on the slider held from the
                // edge before.
                ActiveSlider = -1;
                OnPanelTap(edge[0], edge[1]);
                EXPECT_EQ(ActiveSlider, i)
                    << screen.width << "x" << screen.height << " at " << edge[0] << "," << edge[1];
            }
            OnPanelTap(t.left, t.top + boxHeight + 1);
            EXPECT_EQ(ActiveSlider, -1) << screen.width << "x" << screen.height << " slider " << i;
        }
    }
}

// The pen lands well to the right of a knob at offset 0, yet the knob does not jump to it: only a
// drag moves a knob or touches the device.
TEST_F(Stylus, ATapAndALiftWithoutAMoveChangeNothing) {
    auto offsets = KnobOffsets();
    auto record = ProgramRecord();
    OnPanelTap(200, 407);
    EXPECT_EQ(ActiveSlider, Bass);
    OnPanelRelease(200, 407);
    EXPECT_EQ(ActiveSlider, -1);
    EXPECT_EQ(KnobOffsets(), offsets);
    EXPECT_EQ(ProgramRecord(), record);
    EXPECT_EQ(Counters().opens, 0);
}

TEST_F(Stylus, MovesWithNothingHeldDoNothing) {
    // The first drag below runs with this start value and the later ones follow a tap on empty
    // panel, so both ways of holding nothing are covered.
    EXPECT_EQ(ActiveSlider, -2);  // as a new process starts
    OnPanelDrag(300, 80);
    OnPanelTap(10, 120);  // empty panel between two tracks
    for (int x = 0; x < 480; x += 40) OnPanelDrag(x, 80);
    EXPECT_EQ(KnobOffsets(), (std::array<int, 5>{}));
    EXPECT_EQ(Counters().opens, 0);
}

// For Bass at 480x640 the offset is x less 49, held between 0 and 384: 425 gives 376, 426 gives
// 377, and 479 would give 430 but stops at 384. The value steps from 10 to 11 between offsets 376
// and 377.
TEST_F(Stylus, DragsStayWithinTheTrack) {
    struct Case {
        int width, height, scale;
        int slider;
        int x;
        int offset;
        int value;
    } cases[] = {
        {480, 640, 1, Bass, 0, 0, 0},          {480, 640, 1, HpVol, 48, 0, 0},
        {480, 640, 1, Bass, 479, 384, 11},     {480, 640, 1, Bass, 426, 377, 11},
        {480, 640, 1, Bass, 425, 376, 10},     {480, 640, 1, Master, 65535, 384, 65459},
        {640, 480, 1, T3D, 639, 252, 8},       {640, 480, 1, T3D, 331, 0, 0},
        {640, 480, 1, Master, 100, 66, 16201}, {240, 320, 2, Bass, 239, 192, 11},
        {320, 240, 2, HpVol, 0, 0, 0},
    };
    for (const Case& c : cases) {
        UseScreen(c.width, c.height, c.scale);
        LayoutSliders();
        // Setting the slider directly replaces the tap, so a case needs no point inside the hit
        // box. The drag's y of 0 has no effect on the result.
        ActiveSlider = c.slider;
        OnPanelDrag(c.x, 0);
        EXPECT_EQ(SliderTable[c.slider].knobOffset, c.offset)
            << c.width << "x" << c.height << " slider " << c.slider << " x " << c.x;
        EXPECT_EQ(SliderValue(c.slider), c.value)
            << c.width << "x" << c.height << " slider " << c.slider << " x " << c.x;
    }
}

// A drag changes the one value its slider drives and writes the whole record
// on every move, moved or not.
TEST_F(Stylus, EachMoveWritesTheWholeRecordOnce) {
    // Recognisable bytes are put on the device and then read into the program, so a byte that a
    // drag loses or overwrites shows in the comparison below.
    sim::wave::WriteRecord({0xA0, 0xA1, 0xA2, 3, 4, 5, 0xA6, 7, 0xA8});
    ReadCodecSettings();
    MasterVolume = 0x2000;
    LayoutSliders();
    sim::wave::ProcessCounters() = {};
    auto before = ProgramRecord();

    OnPanelTap(100, 243);
    ASSERT_EQ(ActiveSlider, T3D);
    // The x stays the same, so after the first move the knob stands still, yet ten writes are
    // expected. The y of 999 is far off the panel and must not break the hold.
    for (int step = 0; step < 10; ++step) OnPanelDrag(300, 999);

    auto after = ProgramRecord();
    // The one byte that may differ is copied over, so the comparison covers the other eight. It
    // becomes 5 because 8 / 342 x 251 is 5.87 and the fraction is dropped.
    before[5] = after[5];
    EXPECT_EQ(after, before);
    EXPECT_EQ((int)after[5], 5);  // (8 / 342) x 251
    EXPECT_EQ(MasterVolume, 0x2000u);
    EXPECT_EQ(DeviceRecord(), after);
    // The one master volume goes into both 16-bit halves, left and right.
    EXPECT_EQ(sim::wave::ReadState().volume, 0x20002000u);
    EXPECT_EQ(Counters().opens, 10);
    EXPECT_EQ(Counters().writes, 10);
    EXPECT_EQ(Counters().closes, 10);
    EXPECT_EQ(Counters().volumeSets, 10);
}

TEST_F(Stylus, ARefusedWriteMovesTheKnobButNotTheDeviceVolume) {
    // A volume that the drag would not produce: 65459 in both halves would read 0xFFB3FFB3, so an
    // unchanged 0x11111111 shows that the volume was not set after the refused write.
    sim::wave::WriteVolume(0x11111111);
    sim::wave::SetFault(sim::wave::Fault::RefuseWrite);
    OnPanelTap(25, 75);
    OnPanelDrag(479, 75);
    EXPECT_EQ(SliderTable[Master].knobOffset, 384);
    EXPECT_EQ(MasterVolume, 65459u);
    EXPECT_EQ(sim::wave::ReadState().volume, 0x11111111u);
}

}  // namespace
