// What the application's tests share: a fresh simulated device per test, the
// program's globals as a new process has them, and ways to answer the
// modal boxes and menus that the program opens.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ceplatform.h"
#include "devices/wave_state.h"
#include "user/user_internal.h"

namespace apptest {

// Every test runs on its own device (a temporary home, removed afterwards,
// and a server of its own that the test's process joins), portrait VGA at
// scale 1, with the application's state zeroed.
class AppTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Sets the screen's size in pixels (the device starts again at another
    // size, with the windows the test has) and the program's scale.
    void UseScreen(int width, int height, int scale = 1);

    std::filesystem::path home_;
};

// Puts every process-global of the program back to its start-up value;
// surfaces that exist are freed first.
void ResetApplicationState();

// The codec record as the program holds it and as the driver holds it.
std::array<uint8_t, 9> ProgramRecord();
std::array<uint8_t, 9> DeviceRecord();

// Runs `action`, answering each message box it opens with OK from inside
// the box's own modal loop; returns the boxes in the order they opened.
std::vector<sim::user::BoxInfo> AnswerBoxes(const std::function<void()>& action);

// Runs `action`, which opens a popup menu, and chooses the item `pick` from
// inside the menu's loop (an empty text chooses nothing and closes it).
// Returns the menu's items, separators left out, or nothing if none opened.
std::optional<std::vector<sim::user::MenuItemInfo>> AnswerMenu(const std::function<void()>& action,
                                                               const std::wstring& pick);
// Whether the program's icon stands in the tray.
bool TrayIconShown();

// A dialog procedure that leaves everything to the dialog manager.
INT_PTR CALLBACK PassiveDialogProc(HWND, UINT, WPARAM, LPARAM);

// A dialog created from a template in memory, with `proc`; visible when asked.
HWND CreateTestDialog(DLGPROC proc, bool visible);
// The program's main dialog, created as start-up creates it, and stored in
// MainDialog.
HWND CreateMainDialogForTest(bool visible = true);

// The registry as another program sees it.
void WriteSlotValue(int slot, const wchar_t* name, DWORD type, const std::vector<BYTE>& data);
void DeleteSlotValue(int slot, const wchar_t* name);
struct StoredValue {
    bool present = false;
    DWORD type = 0;
    std::vector<BYTE> data;
};
StoredValue ReadSlotValue(int slot, const wchar_t* name);
bool SlotExists(int slot);

// Knob offsets of the five sliders.
std::array<int, 5> KnobOffsets();

// The fixture skins: portrait 480 x 610 and landscape 640 x 450. The knob
// picture is green on a magenta border, with one pixel one step off magenta
// at (10, 10) and one black pixel at (11, 10), both opaque; the panel below
// row 20 changes colour from each pixel to the next, and the two
// orientations differ in blue.
const uint32_t KnobGreen = 0x00C800;
bool KnobPixelIsTransparent(int x, int y);
uint32_t SkinPixel(bool landscape, int x, int y);  // 0xRRGGBB
// Writes "skin.jpg" and "skin_l.jpg" (BMP inside, which the loader reads by
// its content) beside the running executable.
void WriteSkinFixtures();

}  // namespace apptest
