// Taps, drags and lifts of the stylus on the panel.
#include "panel/stylus.h"

#include <algorithm>

#include "app/app.h"
#include "codec/codec.h"
#include "panel/sliders.h"
#include "skin/draw.h"

// Before the first tap no slider is held either.
int ActiveSlider = -2;

namespace {

const int KnobWidth = 48;
const int HitBoxHeight = 20;

bool HitsSlider(const SliderTrack& track, int x, int y) {
    return x >= track.left && x <= track.left + track.length && y >= track.top &&
           y <= track.top + HitBoxHeight / DisplayScale;
}

// The knob is centred under the stylus and kept within its track.
int KnobOffsetUnder(const SliderTrack& track, int x) {
    int offset = x - (KnobWidth / 2) / DisplayScale - track.left;
    if (offset < 0) return 0;
    return std::min(offset, track.length - KnobWidth / DisplayScale);
}

}  // namespace

void OnPanelTap(int x, int y) {
    for (int i = 0; i < SliderCount; ++i) {
        if (HitsSlider(SliderTable[i], x, y)) {
            ActiveSlider = i;
            return;
        }
    }
    ActiveSlider = -1;
    if (IsInButtonStrip(y)) PressStripButton(StripButtonAt(x));
}

// Every move while a slider is held writes the device, moved or not.
void OnPanelDrag(int x, int) {
    if (ActiveSlider < 0) return;
    int i = ActiveSlider;
    SliderTable[i].knobOffset = KnobOffsetUnder(SliderTable[i], x);
    DrawKnob(i, KnobOnScreen);
    SetSliderValue(i, ValueFromKnob(i));
    ApplyCodecSettings();
}

void OnPanelRelease(int, int) {
    ActiveSlider = -1;
}
