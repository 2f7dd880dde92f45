// The slider table and the mapping between values and knob offsets, which
// the panel computes in single precision with the division first.
#include "app_test_support.h"
#include "codec/codec.h"
#include "panel/sliders.h"

namespace {

using apptest::AppTest;

// A scale of 2 halves the layout's lengths: a portrait track of 432 pixels becomes 216, a
// landscape one of 300 becomes 150. The name serves the failure messages.
struct Screen {
    const char* name;
    int width;
    int height;
    int scale;
};
const Screen PortraitVga = {"portrait VGA", 480, 640, 1};
const Screen LandscapeVga = {"landscape VGA", 640, 480, 1};
const Screen PortraitHalf = {"portrait, scale 2", 240, 320, 2};
const Screen LandscapeHalf = {"landscape, scale 2", 320, 240, 2};
const Screen AllScreens[] = {PortraitVga, LandscapeVga, PortraitHalf, LandscapeHalf};

// These index SliderTable, so their order must stay that of the table.
enum { Master, HpVol, T3D, Treble, Bass };

class SliderMapping : public AppTest {
  protected:
    // LayoutSliders reads the screen, so that is set first. It also places every knob from the
    // held values, so a test that wants its own offset writes it afterwards.
    void LayOut(const Screen& screen) {
        UseScreen(screen.width, screen.height, screen.scale);
        LayoutSliders();
    }
};

// This holds for HpVol too, although its minValue is 1: the minimum shortens the range that the
// track is divided by, but does not shift the value.
TEST_F(SliderMapping, ZeroIsTheLeftEndBothWays) {
    for (const Screen& screen : AllScreens) {
        LayOut(screen);
        for (int i = 0; i < SliderCount; ++i) {
            // Any offset but 0 would do; it shows that PlaceKnob really writes the zero.
            SliderTable[i].knobOffset = 17;
            PlaceKnob(i, 0);
            EXPECT_EQ(SliderTable[i].knobOffset, 0) << screen.name << ", slider " << i;
            EXPECT_EQ(ValueFromKnob(i), 0) << screen.name << ", slider " << i;
        }
    }
}

// The offsets follow from a span of 342 pixels in portrait VGA and 237.5 in landscape, divided by
// maxValue - minValue and then multiplied by the value. HpVol 8 gives 342 / 7 x 8 = 390.86, cut to
// 390; T3D -1 gives -42.75, cut to -42. Multiplying first would turn the 474 below into 475.
TEST_F(SliderMapping, PlaceKnobTruncatesAndNeverClamps) {
    struct Case {
        Screen screen;
        int slider;
        int value;
        int offset;
    } cases[] = {
        {PortraitVga, HpVol, 8, 390},        // beyond the drag limit of 384
        {PortraitVga, Master, 65535, 384},   // above maxValue
        {LandscapeVga, Master, 65535, 266},  // drag limit 252
        {PortraitVga, T3D, -1, -42},         // toward zero, not -43
        {PortraitVga, HpVol, -1, -48},
        {LandscapeVga, HpVol, 14, 474},  // exact arithmetic would give 475
        {LandscapeVga, T3D, 8, 237},
        {PortraitVga, HpVol, 1, 48},
        {PortraitHalf, HpVol, 8, 195},
        {LandscapeHalf, T3D, 8, 118},
    };
    for (const Case& c : cases) {
        LayOut(c.screen);
        PlaceKnob(c.slider, c.value);
        EXPECT_EQ(SliderTable[c.slider].knobOffset, c.offset)
            << c.screen.name << ", slider " << c.slider << ", value " << c.value;
    }
}

// Both directions truncate. T3D 8 in landscape lands on 237 instead of 237.5, and 237 / 29.6875 =
// 7.98 reads back as 7. Bass 10 in portrait falls on a whole pixel, 342, and so survives.
TEST_F(SliderMapping, RoundTripsCanLoseOne) {
    struct Case {
        Screen screen;
        int slider;
        int value;
        int offset;
        int readBack;
    } cases[] = {
        {LandscapeVga, T3D, 8, 237, 7},
        {PortraitVga, HpVol, 1, 48, 0},
        {PortraitVga, Bass, 10, 342, 10},
    };
    for (const Case& c : cases) {
        LayOut(c.screen);
        PlaceKnob(c.slider, c.value);
        EXPECT_EQ(SliderTable[c.slider].knobOffset, c.offset) << c.screen.name;
        EXPECT_EQ(ValueFromKnob(c.slider), c.readBack) << c.screen.name;
    }
}

// The right end of a drag, length - 48 / scale, gives the same top values at
// both scales; a portrait Bass reaches one above its maxValue.
TEST_F(SliderMapping, TopValuesOfADrag) {
    struct Case {
        Screen screen;
        int values[SliderCount];
    } cases[] = {
        {PortraitVga, {65459, 7, 8, 8, 11}},
        {PortraitHalf, {65459, 7, 8, 8, 11}},
        {LandscapeVga, {61859, 7, 8, 8, 10}},
        {LandscapeHalf, {61859, 7, 8, 8, 10}},
    };
    for (const Case& c : cases) {
        LayOut(c.screen);
        for (int i = 0; i < SliderCount; ++i) {
            // That is 432 - 48 = 384 or 216 - 24 = 192, the same share of the track. For a
            // portrait Bass, 384 / 34.2 = 11.2 reads as 11.
            SliderTable[i].knobOffset = SliderTable[i].length - 48 / c.screen.scale;
            EXPECT_EQ(ValueFromKnob(i), c.values[i]) << c.screen.name << ", slider " << i;
        }
    }
}

// One Bass step is 342 / 10 = 34.2 pixels, so the eleventh begins at 376.2, between the two
// offsets tried here.
TEST_F(SliderMapping, PortraitBassPassesItsMaximumFromOffset377) {
    LayOut(PortraitVga);
    SliderTable[Bass].knobOffset = 376;
    EXPECT_EQ(ValueFromKnob(Bass), 10);
    SliderTable[Bass].knobOffset = 377;
    EXPECT_EQ(ValueFromKnob(Bass), 11);
}

// Scale 2 halves the positions and drops the fraction: a left of 25 becomes 12, 331 becomes 165
// and a top of 75 becomes 37.
TEST_F(SliderMapping, LayoutPerOrientationAndScale) {
    struct Case {
        Screen screen;
        int slider;
        SliderTrack expected;  // knobOffset 0: every value is zero
    } cases[] = {
        {PortraitVga, Master, {25, 75, 432, 0, 58300, 0}},
        {PortraitVga, HpVol, {25, 162, 432, 0, 8, 1}},
        {PortraitVga, Bass, {25, 407, 432, 0, 10, 0}},
        {LandscapeVga, Master, {10, 94, 300, 0, 58300, 0}},
        {LandscapeVga, T3D, {331, 228, 300, 0, 8, 0}},
        {LandscapeVga, Treble, {10, 365, 300, 0, 8, 0}},
        {LandscapeHalf, T3D, {165, 114, 150, 0, 8, 0}},
        {LandscapeHalf, Bass, {165, 182, 150, 0, 10, 0}},
        {PortraitHalf, Master, {12, 37, 216, 0, 58300, 0}},
        {PortraitHalf, Treble, {12, 164, 216, 0, 8, 0}},
        {PortraitHalf, Bass, {12, 203, 216, 0, 10, 0}},
        {{"square", 640, 640, 1}, T3D, {25, 243, 432, 0, 8, 0}},
    };
    for (const Case& c : cases) {
        LayOut(c.screen);
        const SliderTrack& t = SliderTable[c.slider];
        const SliderTrack& e = c.expected;
        // Compared as vectors so that a failure prints all six numbers.
        EXPECT_EQ(std::vector<int>({t.left, t.top, t.length, t.knobOffset, t.maxValue, t.minValue}),
                  std::vector<int>({e.left, e.top, e.length, e.knobOffset, e.maxValue, e.minValue}))
            << c.screen.name << ", slider " << c.slider;
    }
}

// Landscape needs a width greater than the height. With the landscape span, value 8 would give 271
// instead of 390.
TEST_F(SliderMapping, SquareScreenMapsAsPortrait) {
    LayOut({"square", 640, 640, 1});
    PlaceKnob(HpVol, 8);
    EXPECT_EQ(SliderTable[HpVol].knobOffset, 390);
}

// Codec bytes are signed: 0xFF is -1 and places the knob left of the track.
TEST_F(SliderMapping, LayoutPlacesKnobsFromTheHeldValues) {
    MasterVolume = 65535;
    CodecSettings[HpVolByte] = 0xFF;
    CodecSettings[T3DByte] = 8;
    CodecSettings[TrebleByte] = 4;
    CodecSettings[BassByte] = 0x80;
    LayOut(PortraitVga);
    EXPECT_EQ(apptest::KnobOffsets(), (std::array<int, 5>{384, -48, 342, 171, -4377}));
}

}  // namespace
