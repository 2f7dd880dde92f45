/*
 * Gives each test a simulated device in a temporary home and the program's globals at their
 * start-up values, then lets it drive the program and look at the result from outside. SetUp
 * starts the device before it resets the program; TearDown resets the program while the device is
 * still there. AnswerBoxes and AnswerMenu share one idle hook, installed for a single action and
 * then removed. The registry helpers take slots 1 to 4 and go straight to the keys, past the
 * program's own save and load code. One pixel function defines the skin files, so a test can
 * compute the colours it expects.
 */
#include "app_test_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include <cstring>

#include "app/app.h"
#include "codec/codec.h"
#include "core/device.h"
#include "display/display.h"
#include "display/tray.h"
#include "panel/sliders.h"
#include "panel/stylus.h"
#include "profiles/profiles.h"
#include "skin/skin.h"
#include "tests/user/real_device.h"
#include "tray/tray.h"

namespace apptest {
namespace {

// The program's own table is local to profiles.cpp; this copy must match it, or the helpers would
// look at keys the program never touches.
const wchar_t* const SlotKeys[] = {L"SOFTWARE\\mirelo\\Profile1", L"SOFTWARE\\mirelo\\Profile2",
                                   L"SOFTWARE\\mirelo\\Profile3", L"SOFTWARE\\mirelo\\Profile4"};

// mkdtemp fills in the X's in place, so it needs a writable string. A failure is reported and
// yields an empty path.
std::filesystem::path MakeTemporaryHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mirelo-app-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    return made ? std::filesystem::path(made) : std::filesystem::path();
}

// A plain dialog template: header, no menu, the default class, a title and
// the font that DS_SETFONT announces.
std::vector<WORD> BuildTemplate(DWORD style, DWORD exStyle, const wchar_t* title) {
    DLGTEMPLATE header = {(DWORD)(style | DS_SETFONT), exStyle, 0, 0, 0, 360, 396};
    std::vector<WORD> words(sizeof header / sizeof(WORD));
    std::memcpy(words.data(), &header, sizeof header);
    words.push_back(0);  // menu
    words.push_back(0);  // class
    // Template text is 16 bits per character, while wchar_t may be wider, so each character is
    // narrowed by itself.
    for (const wchar_t* c = title; *c; ++c) words.push_back((WORD)*c);
    words.push_back(0);
    words.push_back(8);  // point size
    for (const wchar_t* c = L"System"; *c; ++c) words.push_back((WORD)*c);
    words.push_back(0);
    return words;
}

}  // namespace

void AppTest::SetUp() {
    home_ = MakeTemporaryHome();
    sim::user::ResetForTesting();
    testdevice::Start(home_, 480, 640);
    sim::wave::ProcessCounters() = {};
    ResetApplicationState();
    UseScreen(480, 640, 1);
}

void AppTest::TearDown() {
    // A hook may refer to locals of the finished test, so it goes before anything else can run it.
    sim::user::SetIdleHookForTesting(nullptr);
    ResetApplicationState();
    sim::user::ResetForTesting();
    testdevice::Leave();
    // With an error code, remove_all reports a failed clean-up there instead of throwing out of
    // TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
}

void AppTest::UseScreen(int width, int height, int scale) {
    if (sim::display::ScreenWidth() != width || sim::display::ScreenHeight() != height) {
        testdevice::Restart(width, height);
    }
    // The scale divides the 480-pixel panel width, so scale 2 draws it 240 pixels wide. It is set
    // even when the screen size stays.
    DisplayScale = scale;
}

void ResetApplicationState() {
    // ReleaseSkin skips null handles and nulls those it frees, so this works before any LoadSkin
    // and when repeated.
    ReleaseSkin();
    std::memset(CodecSettings, 0, sizeof CodecSettings);
    MasterVolume = 0;
    CodecRecordKnown = false;
    std::memset(SliderTable, 0, sizeof SliderTable);
    ActiveSlider = -2;
    SaveMode = 0;
    DisplayScale = 1;
    MainDialog = nullptr;
    AppInstance = nullptr;
    std::memset(&TrayIconData, 0, sizeof TrayIconData);
    TrayMenu = nullptr;
}

std::array<uint8_t, 9> ProgramRecord() {
    std::array<uint8_t, 9> record;
    // CodecSettings must hold at least nine bytes for this copy.
    std::memcpy(record.data(), CodecSettings, record.size());
    return record;
}

std::array<uint8_t, 9> DeviceRecord() {
    return sim::wave::ReadState().record;
}

std::vector<sim::user::BoxInfo> AnswerBoxes(const std::function<void()>& action) {
    std::vector<sim::user::BoxInfo> seen;
    // The action blocks inside each box, so the answer has to come from the hook. The box is
    // recorded before it is dismissed.
    sim::user::SetIdleHookForTesting([&seen] {
        if (auto box = sim::user::OpenBox()) {
            seen.push_back(*box);
            sim::user::DismissBox();
        }
    });
    action();
    sim::user::SetIdleHookForTesting(nullptr);
    return seen;
}

std::optional<std::vector<sim::user::MenuItemInfo>> AnswerMenu(const std::function<void()>& action,
                                                               const std::wstring& pick) {
    std::optional<std::vector<sim::user::MenuItemInfo>> seen;
    sim::user::SetIdleHookForTesting([&seen, &pick] {
        auto items = sim::user::OpenMenu();
        if (!items) return;
        // The hook can run again while the menu is open; the first list is kept.
        if (!seen) seen = items;
        if (!pick.empty()) {
            EXPECT_TRUE(sim::user::PickMenuItem(pick));
        } else {  // a tap outside the menu closes it
            testdevice::Tap(1, 60);
        }
    });
    action();
    sim::user::SetIdleHookForTesting(nullptr);
    return seen;
}

bool TrayIconShown() {
    for (const auto& icon : sim::display::tray::Icons()) {
        // Another window's icon with id 1 does not count.
        if (icon.window == TrayIconData.hWnd && icon.id == 1) return true;
    }
    return false;
}

INT_PTR CALLBACK PassiveDialogProc(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

HWND CreateTestDialog(DLGPROC proc, bool visible) {
    // Built on the first call and reused for the rest of the process; the two templates differ
    // only in WS_VISIBLE.
    static std::vector<WORD> shown = BuildTemplate(
        WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_CONTROL, WS_EX_CAPTIONOKBTN, L"Mirelo");
    static std::vector<WORD> hidden =
        BuildTemplate(WS_CAPTION | WS_SYSMENU | DS_CONTROL, WS_EX_CAPTIONOKBTN, L"Mirelo");
    const std::vector<WORD>& words = visible ? shown : hidden;
    return CreateDialogIndirectParamW(nullptr, (LPCDLGTEMPLATEW)words.data(), nullptr, proc, 0);
}

HWND CreateMainDialogForTest(bool visible) {
    // The assignment follows creation, so WM_INITDIALOG is handled before this line stores the
    // handle.
    MainDialog = CreateTestDialog(MainDialogProc, visible);
    return MainDialog;
}

// Creates the key if needed. Type and length are free, so a test can store a four-byte value where
// SaveProfile writes one byte.
void WriteSlotValue(int slot, const wchar_t* name, DWORD type, const std::vector<BYTE>& data) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, SlotKeys[slot - 1], 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, name, 0, type, data.data(), (DWORD)data.size()), ERROR_SUCCESS);
    RegCloseKey(key);
}

// The key itself stays, so LoadProfile still finds the slot and reads the missing value as 0.
void DeleteSlotValue(int slot, const wchar_t* name) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, SlotKeys[slot - 1], 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, name), ERROR_SUCCESS);
    RegCloseKey(key);
}

StoredValue ReadSlotValue(int slot, const wchar_t* name) {
    StoredValue stored;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, SlotKeys[slot - 1], 0, KEY_ALL_ACCESS, &key) !=
        ERROR_SUCCESS) {
        return stored;
    }
    // A value longer than 16 bytes makes the query fail and is returned as not present, like a
    // missing one.
    BYTE data[16] = {};
    DWORD size = sizeof data;
    if (RegQueryValueExW(key, name, nullptr, &stored.type, data, &size) == ERROR_SUCCESS) {
        stored.present = true;
        stored.data.assign(data, data + size);
    }
    RegCloseKey(key);
    return stored;
}

// The key alone decides, as in LoadProfile: a key without values still counts as a saved slot.
bool SlotExists(int slot) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, SlotKeys[slot - 1], 0, KEY_ALL_ACCESS, &key) !=
        ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

std::array<int, 5> KnobOffsets() {
    std::array<int, 5> offsets;
    for (int i = 0; i < 5; ++i) offsets[i] = SliderTable[i].knobOffset;
    return offsets;
}

bool KnobPixelIsTransparent(int x, int y) {
    // Leaves an opaque block of 40 x 16 pixels, from (4, 2) to (43, 17).
    return x < 4 || x >= 44 || y < 2 || y >= 18;
}

uint32_t SkinPixel(bool landscape, int x, int y) {
    if (y < 20) {
        if (x >= 48) return 0x808080;
        // Only exact magenta may become transparent. The near-magenta pixel must stay visible, and
        // the black one must cover the panel although BuildKnobMask also turns transparent pixels
        // black.
        if (x == 10 && y == 10) return 0xFE00FF;
        if (x == 11 && y == 10) return 0x000000;
        return KnobPixelIsTransparent(x, y) ? 0xFF00FF : KnobGreen;
    }
    // Red repeats every 32 columns and green every 64 rows: portrait pixel (33, 85) has red 264 &
    // 255 = 8 and green 260 & 255 = 4, giving 0x080440.
    uint32_t red = (uint32_t)(x * 8) & 0xFF;
    uint32_t green = (uint32_t)((y - 20) * 4) & 0xFF;
    uint32_t blue = landscape ? 0xC0 : 0x40;
    return (red << 16) | (green << 8) | blue;
}

namespace {

void PutLittleEndian(std::string* out, uint32_t value, int bytes) {
    // The low byte goes first: 610 in four bytes is 62 02 00 00.
    for (int i = 0; i < bytes; ++i) out->push_back((char)((value >> (8 * i)) & 0xFF));
}

// A 24-bit bottom-up BMP of the fixture skin.
std::string EncodeSkin(bool landscape) {
    int width = landscape ? 640 : 480;
    int height = landscape ? 450 : 610;
    // Rows are rounded up to a multiple of 4 bytes; 480 x 3 = 1440 and 640 x 3 = 1920 already are,
    // so neither skin gets padding.
    int rowBytes = (width * 3 + 3) & ~3;
    std::string bmp = "BM";
    PutLittleEndian(&bmp, 54 + rowBytes * height, 4);
    PutLittleEndian(&bmp, 0, 4);
    // The pixels start after the 14-byte file header and the 40-byte info header.
    PutLittleEndian(&bmp, 54, 4);
    PutLittleEndian(&bmp, 40, 4);
    PutLittleEndian(&bmp, width, 4);
    PutLittleEndian(&bmp, height, 4);
    PutLittleEndian(&bmp, 1, 2);
    PutLittleEndian(&bmp, 24, 2);
    for (int field = 0; field < 6; ++field) PutLittleEndian(&bmp, 0, 4);
    for (int y = height - 1; y >= 0; --y) {
        // Written low byte first, 0xRRGGBB comes out as blue, green, red, the order a BMP stores.
        for (int x = 0; x < width; ++x) PutLittleEndian(&bmp, SkinPixel(landscape, x, y), 3);
        bmp.append(rowBytes - width * 3, '\0');
    }
    return bmp;
}

// Tests may run in parallel: each writes a file of its own and renames it.
void WriteAtomically(const std::filesystem::path& target, const std::string& bytes) {
    // The temporary file lies in the target's directory, so the rename replaces the target in one
    // step and a reader sees a whole file. A failed write returns before that and leaves the
    // target alone.
    std::filesystem::path temporary = target;
    temporary += "." + std::to_string(getpid()) + ".tmp";
    FILE* file = fopen(temporary.c_str(), "wb");
    ASSERT_NE(file, nullptr) << temporary;
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    ASSERT_EQ(fclose(file), 0);
    std::filesystem::rename(temporary, target);
}

}  // namespace

void WriteSkinFixtures() {
    // GetSkinPath looks beside the executable, so the files go there and not into the test's home.
    std::filesystem::path directory = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    WriteAtomically(directory / "skin.jpg", EncodeSkin(false));
    WriteAtomically(directory / "skin_l.jpg", EncodeSkin(true));
}

}  // namespace apptest
