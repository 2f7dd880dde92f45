// Drawing the panel: the whole of it at a paint, one knob live while it moves.
#pragma once

#include "ceplatform.h"

// DrawKnob's modes: composing in the back buffer, or straight onto the window.
const int KnobInBackBuffer = 0;
const int KnobOnScreen = 1;

// Copies the panel background from the skin into the back buffer.
void DrawBackground();
// Draws slider i's knob; any mode other than KnobOnScreen uses the back buffer.
void DrawKnob(int i, int mode);
// Composes the panel in the back buffer and copies it onto window; returns 1.
int PaintPanel(HWND window);
