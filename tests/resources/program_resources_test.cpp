// Mirelo's own resources, compiled from app/resources/mirelo.rc and linked
// into this test as into the program, found through the platform's calls.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "kernel/process.h"
#include "kernel/resources.h"

namespace {

// The resource bytes behind a name and type, or empty when not found.
std::span<const uint8_t> ResourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type) {
    // The result is a view of the resource's own bytes and not a copy. A resource that exists with
    // no data gives an empty view too, so callers check the size before they read.
    HRSRC found = FindResourceW(module, name, type);
    if (found == nullptr) return {};
    auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
    return {data, SizeofResource(module, found)};
}

// Reads the low byte first. The index is not checked, so the caller must know that at + 1 lies
// within the bytes.
uint16_t Word(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// A NUL-terminated UTF-16 string at `at` (ASCII only here); moves `at` past it.
std::string String16(std::span<const uint8_t> bytes, size_t& at) {
    // The loop leaves `at` on the terminator, and the step after it moves past that. "System"
    // therefore advances `at` by 14 bytes: six units and the zero.
    std::string text;
    for (uint16_t unit; (unit = Word(bytes, at)) != 0; at += 2)
        text.push_back(static_cast<char>(unit));
    at += 2;
    return text;
}

TEST(ProgramResources, DialogTemplateIsThePlainFormWithTheMainDialogsValues) {
    // The program's own handle and a null handle must both lead to the same template, so the whole
    // check runs for each.
    for (HMODULE module : {sim::kernel::OwnInstance(), static_cast<HMODULE>(nullptr)}) {
        auto bytes = ResourceBytes(module, MAKEINTRESOURCEW(101), RT_DIALOG);
        ASSERT_GE(bytes.size(), sizeof(DLGTEMPLATE));
        // The extended form would start with version 1 and signature 0xFFFF.
        EXPECT_FALSE(Word(bytes, 0) == 1 && Word(bytes, 2) == 0xFFFF);
        // A dialog template has to start on a 4-byte boundary.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes.data()) % 4, 0u);

        DLGTEMPLATE header;
        std::memcpy(&header, bytes.data(), sizeof header);
        EXPECT_EQ(header.style, 0x10C80440u);
        EXPECT_EQ(header.dwExtendedStyle, 0x80000000u);
        EXPECT_EQ(header.cdit, 0);
        EXPECT_EQ(header.x, 0);
        EXPECT_EQ(header.y, 0);
        EXPECT_EQ(header.cx, 360);
        EXPECT_EQ(header.cy, 396);

        // The menu, class and title follow the fixed part directly, so this offset is right only
        // while the structure has no padding at its end.
        size_t at = sizeof(DLGTEMPLATE);
        EXPECT_EQ(Word(bytes, at), 0) << "no menu";
        EXPECT_EQ(Word(bytes, at + 2), 0) << "the default dialog class";
        // An absent menu and the default class take one zero word each, which makes 4 bytes.
        at += 4;
        EXPECT_EQ(String16(bytes, at), "Mirelo");
        // The font fields are there because the style 0x10C80440 includes the bit 0x40,
        // DS_SETFONT. Without that bit the template would end after the title.
        EXPECT_EQ(Word(bytes, at), 8) << "font size";
        at += 2;
        EXPECT_EQ(String16(bytes, at), "System");
        EXPECT_LE(at, bytes.size()) << "the template ends with the font name";
        // At most three bytes may follow the font name, which leaves room for padding to a
        // multiple of four but for no further field.
        EXPECT_GE(at + 3, bytes.size());
    }
}

TEST(ProgramResources, LoadResourceAndLockResourceGiveTheSamePointer) {
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(101), RT_DIALOG);
    ASSERT_NE(found, nullptr);
    HGLOBAL loaded = LoadResource(nullptr, found);
    EXPECT_NE(loaded, nullptr);
    EXPECT_EQ(LockResource(loaded), loaded);
    EXPECT_EQ(LoadResource(sim::kernel::OwnInstance(), found), loaded);
}

TEST(ProgramResources, HighResolutionMarkerIsTheWordOne) {
    for (LPCWSTR type : {L"CEUX", L"ceux"}) {
        auto bytes = ResourceBytes(nullptr, L"HI_RES_AWARE", type);
        // Stops the test before Word would read beyond a shorter or missing resource.
        ASSERT_EQ(bytes.size(), 2u);
        EXPECT_EQ(Word(bytes, 0), 1);
    }
}

// The icon as drawn: mirelo_icon.txt, the source that mirelo.ico is made
// from ("colour N RRGGBB" lines, then 32 rows of palette digits or '.').
struct IconPicture {
    std::array<uint32_t, 16> palette{};
    std::vector<std::string> rows;

    // A dot is a fully transparent pixel, and any other cell is one lower-case hexadecimal digit
    // that picks an opaque palette colour: 'c' gives 'c' - 'a' + 10 = 12. The position must lie
    // within the rows that were read.
    uint32_t Expected(int x, int y) const {
        char cell = rows[y][x];
        if (cell == '.') return 0;
        int index = cell <= '9' ? cell - '0' : cell - 'a' + 10;
        return 0xFF000000u | palette[index];
    }
};

// Reads in two phases: colour lines fill the palette until the line "picture", after which every
// line that is not empty is a row. A file that cannot be opened gives no rows, which the caller's
// check for 32 rows catches.
IconPicture ReadIconPicture() {
    IconPicture picture;
    std::ifstream in(MIRELO_ICON_PICTURE);
    bool inPicture = false;
    for (std::string line; std::getline(in, line);) {
        if (inPicture) {
            if (!line.empty()) picture.rows.push_back(line);
        } else if (line.rfind("colour ", 0) == 0) {
            std::istringstream fields(line.substr(7));
            std::string index, rgb;
            fields >> index >> rgb;
            // The index is read as hexadecimal, the same digits that the cells use, so "a" fills
            // entry 10. It must stay below 16 because the array access is not checked.
            picture.palette[std::stoi(index, nullptr, 16)] = std::stoul(rgb, nullptr, 16);
        } else if (line == "picture") {
            inPicture = true;
        }
    }
    return picture;
}

TEST(ProgramResources, BothIconGroupsDecodeToTheDrawnPicture) {
    IconPicture picture = ReadIconPicture();
    ASSERT_EQ(picture.rows.size(), 32u) << MIRELO_ICON_PICTURE;

    // The cast gives both elements one type, which a loop over a braced list needs.
    for (LPCWSTR name : {MAKEINTRESOURCEW(109), static_cast<LPCWSTR>(L"IDI_ICON2")}) {
        HICON icon = LoadIconW(sim::kernel::OwnInstance(), name);
        ASSERT_NE(icon, nullptr);
        const sim::res::IconImage* image = sim::res::IconOfHandle(icon);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->width, 32);
        ASSERT_EQ(image->height, 32);
        int mismatches = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                uint32_t want = picture.Expected(x, y);
                uint32_t got = image->argb[y * 32 + x];
                // The counter goes up for every wrong pixel, but only the first five are printed,
                // so a picture that is wrong all over does not flood the output. The total is
                // checked after the loops.
                if (got != want && mismatches++ < 5) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << got
                                  << " instead of " << want;
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(ProgramResources, EachIconGroupHoldsOne32By32PictureIn16Colours) {
    for (LPCWSTR name : {MAKEINTRESOURCEW(109), static_cast<LPCWSTR>(L"IDI_ICON2")}) {
        auto group = ResourceBytes(nullptr, name, RT_GROUP_ICON);
        // The directory is a 6-byte header and one 14-byte entry that starts at offset 6. In that
        // entry the bits a pixel are at 6 + 6 = 12 and the picture's id at 6 + 12 = 18.
        ASSERT_EQ(group.size(), 6u + 14u);
        EXPECT_EQ(Word(group, 4), 1) << "one picture";
        EXPECT_EQ(group[6], 32);
        EXPECT_EQ(group[7], 32);
        EXPECT_EQ(group[8], 16) << "colours";
        EXPECT_EQ(Word(group, 12), 4) << "bits a pixel";

        // The group holds no pixels, only the id under which the picture is stored as a resource
        // of its own.
        auto picture = ResourceBytes(nullptr, MAKEINTRESOURCEW(Word(group, 18)), RT_ICON);
        // Header, 16 palette entries, 4-bit colour bitmap and 1-bit mask.
        EXPECT_EQ(picture.size(), 40u + 16 * 4 + 32 * 16 + 32 * 4);
    }
}

TEST(ProgramResources, IconNamesMatchWithoutRegardToCase) {
    HICON byName = LoadIconW(nullptr, L"IDI_ICON2");
    EXPECT_NE(byName, nullptr);
    EXPECT_EQ(LoadIconW(nullptr, L"idi_Icon2"), byName);
    // A name of '#' and decimal digits stands for the ordinal, so both calls must reach the same
    // group.
    EXPECT_EQ(LoadIconW(nullptr, L"#109"), LoadIconW(nullptr, MAKEINTRESOURCEW(109)));
    EXPECT_NE(LoadIconW(nullptr, MAKEINTRESOURCEW(109)), byName) << "two groups, two icons";
}

// The expected error tells the cases apart: 1813 when the program has nothing of that type, 1814
// when the type exists but the name does not.
struct MissingCase {
    const char* what;
    HMODULE module;
    LPCWSTR name;
    LPCWSTR type;
    DWORD error;
};

TEST(ProgramResources, MissingResourcesGiveNull) {
    HMODULE stranger = reinterpret_cast<HMODULE>(uintptr_t{0x7654321});
    const MissingCase cases[] = {
        {"another dialog", nullptr, MAKEINTRESOURCEW(102), RT_DIALOG, 1814},
        {"a type the program has none of", nullptr, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(6),
         1813},
        {"an icon group by a dialog's number", nullptr, MAKEINTRESOURCEW(101), RT_GROUP_ICON, 1814},
        {"a misspelt name", nullptr, L"HI_RES_AWAR", L"CEUX", 1814},
        {"an ordinal written wrongly", nullptr, L"#10x9", RT_GROUP_ICON, 1814},
        {"a module that is not ours", stranger, MAKEINTRESOURCEW(101), RT_DIALOG,
         ERROR_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the error left by the case before, which could otherwise satisfy the check below.
        SetLastError(0);
        EXPECT_EQ(FindResourceW(c.module, c.name, c.type), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // 101 is the number of a dialog, and icons are looked up among the icon groups only.
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(101)), nullptr);
    EXPECT_EQ(LoadIconW(stranger, MAKEINTRESOURCEW(109)), nullptr);
    EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
    // This handle and the next are invented numbers, so the calls must recognise the handles they
    // gave out and not follow any value as a pointer.
    EXPECT_EQ(SizeofResource(nullptr, reinterpret_cast<HRSRC>(uintptr_t{999999})), 0u);
    EXPECT_EQ(sim::res::IconOfHandle(reinterpret_cast<HICON>(uintptr_t{0x1234})), nullptr);
}

}  // namespace
