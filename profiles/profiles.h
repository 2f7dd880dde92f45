// The four sound profiles in the registry and the save mode of the strip's
// profile buttons.
#pragma once

#include "ceplatform.h"

// 1 once the Save button has been confirmed: the next profile button saves.
extern int SaveMode;

// The Save button: announces or cancels saving, then flips SaveMode.
void ToggleSaveMode();
// A profile button: saves into or loads slot (1..4), as SaveMode says.
void OnProfileButton(int slot);
// Writes the four codec values into slot, tells the user, clears SaveMode.
void SaveProfile(int slot);
// Reads slot into CodecSettings, applies it and shows it; a slot never
// saved is reported and changes nothing.
void LoadProfile(int slot);
// Applies the codec values and moves and redraws all five knobs.
void ShowProfileOnPanel();
