// The skin's button strip: which button a tap hits and what each one does.
#include "app/app.h"
#include "panel/stylus.h"
#include "profiles/profiles.h"
#include "tray/tray.h"

namespace {

// A button's columns in VGA pixels, both ends inclusive.
struct ButtonColumns {
    StripButton button;
    int first;
    int last;
};

// Tested in this order: at half scale neighbours share their end pixel, and
// the button listed first takes it.
const ButtonColumns PortraitButtons[] = {{AboutButton, 419, 480},    {MinimiseButton, 355, 418},
                                         {Profile4Button, 280, 354}, {Profile3Button, 209, 279},
                                         {Profile2Button, 134, 208}, {Profile1Button, 61, 133}};
const ButtonColumns LandscapeButtons[] = {{AboutButton, 549, 640},    {MinimiseButton, 459, 548},
                                          {Profile4Button, 369, 458}, {Profile3Button, 279, 368},
                                          {Profile2Button, 189, 278}, {Profile1Button, 98, 188}};
const int ButtonCount = sizeof PortraitButtons / sizeof PortraitButtons[0];

}  // namespace

bool IsInButtonStrip(int y) {
    int stripTop = IsLandscapeScreen() ? 400 : 560;
    return y >= stripTop / DisplayScale;
}

StripButton StripButtonAt(int x) {
    const ButtonColumns* buttons = IsLandscapeScreen() ? LandscapeButtons : PortraitButtons;
    for (int i = 0; i < ButtonCount; ++i) {
        if (x >= buttons[i].first / DisplayScale && x <= buttons[i].last / DisplayScale) {
            return buttons[i].button;
        }
    }
    return SaveButton;
}

void PressStripButton(StripButton button) {
    switch (button) {
        case AboutButton:
            ShowAboutBox();
            break;
        case MinimiseButton:
            HideToTray();
            break;
        case Profile4Button:
            OnProfileButton(4);
            break;
        case Profile3Button:
            OnProfileButton(3);
            break;
        case Profile2Button:
            OnProfileButton(2);
            break;
        case Profile1Button:
            OnProfileButton(1);
            break;
        case SaveButton:
            ToggleSaveMode();
            break;
    }
}
