// The save mode of the profile buttons.
#include "app/app.h"
#include "profiles/profiles.h"

int SaveMode = 0;

// The box comes first; the mode changes once it has been dismissed.
void ToggleSaveMode() {
    if (SaveMode == 0) {
        MessageBoxW(MainDialog,
                    L"After tapping ok, tap the profile you want to save or tap save again to "
                    L"cancel.",
                    L"Save Profile", MB_OK);
        SaveMode = 1;
    } else {
        MessageBoxW(MainDialog, L"Save Cancelled.", L"Save Profile", MB_OK);
        SaveMode = 0;
    }
}

void OnProfileButton(int slot) {
    if (SaveMode != 0) {
        SaveProfile(slot);
    } else {
        LoadProfile(slot);
    }
}
