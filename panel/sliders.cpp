// Slider layout and the value mapping. The mapping is computed in single
// precision with the division first, as the panel has always done it: other
// orders or precisions move some knobs or values by one.
#include "panel/sliders.h"

#include "app/app.h"
#include "codec/codec.h"

SliderTrack SliderTable[SliderCount] = {};

namespace {

// VGA constants of one slider; the range is not scaled.
struct SliderPlacement {
    int left;
    int top;
    int length;
};

const SliderPlacement PortraitPlacements[SliderCount] = {
    {25, 75, 432}, {25, 162, 432}, {25, 243, 432}, {25, 329, 432}, {25, 407, 432}};
const SliderPlacement LandscapePlacements[SliderCount] = {
    {10, 94, 300}, {10, 228, 300}, {331, 228, 300}, {10, 365, 300}, {331, 365, 300}};
const int MaxValues[SliderCount] = {58300, 8, 8, 8, 10};
const int MinValues[SliderCount] = {0, 1, 0, 0, 0};

// Where each codec slider's value lives in CodecSettings (slider 0 has none).
const int CodecByteOfSlider[SliderCount] = {-1, HpVolByte, T3DByte, TrebleByte, BassByte};

// The part of the track that the value range maps onto.
float UsableLength(const SliderTrack& track) {
    if (IsLandscapeScreen()) {
        return (float)((double)track.length - 62.5 / (double)DisplayScale);
    }
    return (float)(track.length - 90 / DisplayScale);
}

float Span(const SliderTrack& track) {
    return (float)(track.maxValue - track.minValue);
}

}  // namespace

int SliderValue(int i) {
    if (i == MasterVolumeSlider) return (int)MasterVolume;
    return (signed char)CodecSettings[CodecByteOfSlider[i]];
}

void SetSliderValue(int i, int value) {
    if (i == MasterVolumeSlider) {
        MasterVolume = (DWORD)value;
    } else {
        CodecSettings[CodecByteOfSlider[i]] = (BYTE)(value & 0xFF);
    }
}

int ValueFromKnob(int i) {
    const SliderTrack& track = SliderTable[i];
    float ratio = Span(track) / UsableLength(track);
    float product = ratio * (float)track.knobOffset;
    return (int)product;
}

void PlaceKnob(int i, int value) {
    SliderTrack& track = SliderTable[i];
    float ratio = UsableLength(track) / Span(track);
    float product = ratio * (float)value;
    track.knobOffset = (int)product;
}

void LayoutSliders() {
    const SliderPlacement* placements =
        IsLandscapeScreen() ? LandscapePlacements : PortraitPlacements;
    for (int i = 0; i < SliderCount; ++i) {
        SliderTrack& track = SliderTable[i];
        track.length = placements[i].length / DisplayScale;
        track.left = placements[i].left / DisplayScale;
        track.top = placements[i].top / DisplayScale;
        track.maxValue = MaxValues[i];
        track.minValue = MinValues[i];
        PlaceKnob(i, SliderValue(i));
    }
}
