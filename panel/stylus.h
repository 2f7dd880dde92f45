// The stylus on the panel: taps take hold of a slider or work a button of
// the skin's strip, moves drag the held knob, lifting lets go.
#pragma once

#include "ceplatform.h"

// The held slider 0..4; negative when none is held.
extern int ActiveSlider;

void OnPanelTap(int x, int y);
void OnPanelDrag(int x, int y);
void OnPanelRelease(int x, int y);

// The buttons of the skin's strip along the bottom of the panel.
enum StripButton {
    AboutButton,
    MinimiseButton,
    Profile4Button,
    Profile3Button,
    Profile2Button,
    Profile1Button,
    SaveButton
};

// Whether a tap at panel row y falls in the strip, for the current orientation.
bool IsInButtonStrip(int y);
// The button at column x of the strip; any x not on another button is Save.
StripButton StripButtonAt(int x);
void PressStripButton(StripButton button);

void ShowAboutBox();
