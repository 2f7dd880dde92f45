// Profile slots: keys "SOFTWARE\mirelo\Profile1" to "Profile4" under the
// current user, each holding the four codec values as one-byte DWORDs, the
// record byte itself.
#include "profiles/profiles.h"
#include "app/app.h"
#include "codec/codec.h"
#include "panel/sliders.h"
#include "skin/draw.h"

namespace {

const int SlotCount = 4;

const WCHAR* const SlotKeys[SlotCount] = {
    L"SOFTWARE\\mirelo\\Profile1", L"SOFTWARE\\mirelo\\Profile2", L"SOFTWARE\\mirelo\\Profile3",
    L"SOFTWARE\\mirelo\\Profile4"};
const WCHAR* const SavedTexts[SlotCount] = {L"Profile 1 Saved!", L"Profile 2 Saved!",
                                            L"Profile 3 Saved!", L"Profile 4 Saved!"};
const WCHAR* const NotSavedTexts[SlotCount] = {
    L"Profile 1 could not be saved!", L"Profile 2 could not be saved!",
    L"Profile 3 could not be saved!", L"Profile 4 could not be saved!"};
const WCHAR* const EmptySlotTexts[SlotCount] = {
    L"No profile saved in slot 1!", L"No profile saved in slot 2!", L"No profile saved in slot 3!",
    L"No profile saved in slot 4!"};

// The stored values, in the order they are written and read.
struct ProfileValue {
    const WCHAR* name;
    int codecByte;
};
const ProfileValue ProfileValues[] = {
    {L"HpVol", HpVolByte}, {L"t3D", T3DByte}, {L"Treble", TrebleByte}, {L"Bass", BassByte}};

// All four values are written even when one is refused.
bool WriteSlot(int slot) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, SlotKeys[slot - 1], 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS) {
        return false;
    }
    bool allWritten = true;
    for (const ProfileValue& value : ProfileValues) {
        LSTATUS status =
            RegSetValueExW(key, value.name, 0, REG_DWORD, &CodecSettings[value.codecByte], 1);
        if (status != ERROR_SUCCESS) allWritten = false;
    }
    RegCloseKey(key);
    return allWritten;
}

// A missing value reads as 0; a longer one gives its low-order byte.
BYTE ReadProfileByte(HKEY key, const WCHAR* name) {
    BYTE data[4] = {0, 0, 0, 0};
    DWORD length = sizeof data;
    DWORD type = 0;
    RegQueryValueExW(key, name, nullptr, &type, data, &length);
    return data[0];
}

}  // namespace

void SaveProfile(int slot) {
    if (WriteSlot(slot)) {
        MessageBoxW(MainDialog, SavedTexts[slot - 1], L"Profile Saved", MB_OK);
    } else {
        MessageBoxW(MainDialog, NotSavedTexts[slot - 1], L"Error", MB_OK);
    }
    SaveMode = 0;
}

void LoadProfile(int slot) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, SlotKeys[slot - 1], 0, KEY_ALL_ACCESS, &key) !=
        ERROR_SUCCESS) {
        MessageBoxW(MainDialog, EmptySlotTexts[slot - 1], L"Error", MB_OK);
        return;
    }
    for (const ProfileValue& value : ProfileValues) {
        CodecSettings[value.codecByte] = ReadProfileByte(key, value.name);
    }
    RegCloseKey(key);
    ShowProfileOnPanel();
}

// All five knobs are placed before the first is drawn.
void ShowProfileOnPanel() {
    ApplyCodecSettings();
    for (int i = 0; i < SliderCount; ++i) PlaceKnob(i, SliderValue(i));
    for (int i = 0; i < SliderCount; ++i) DrawKnob(i, KnobOnScreen);
}
