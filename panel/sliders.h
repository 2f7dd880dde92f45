// The five sliders of the panel: their geometry for the current orientation
// and scale, and the conversion between a slider's value and its knob.
#pragma once

#include "ceplatform.h"

// One slider's track, in panel pixels already divided by DisplayScale.
struct SliderTrack {
    int left;
    int top;
    int length;
    int knobOffset;  // the knob's distance from the track's left end
    int maxValue;
    int minValue;  // enters the mapping only through maxValue - minValue
};

// Slider 0 is the master volume, 1 HpVol, 2 t3D, 3 Treble, 4 Bass.
const int SliderCount = 5;
const int MasterVolumeSlider = 0;
extern SliderTrack SliderTable[SliderCount];

// Lays out all five sliders and places their knobs from the values held.
void LayoutSliders();
// The value that slider i's knob stands for; truncated toward zero.
int ValueFromKnob(int i);
// Moves slider i's knob to where value belongs; neither clamps nor draws.
void PlaceKnob(int i, int value);

// The value slider i drives: MasterVolume, or its codec byte read as signed.
int SliderValue(int i);
// Stores value into what slider i drives; a codec byte keeps the low 8 bits.
void SetSliderValue(int i, int value);
