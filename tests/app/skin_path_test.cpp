// The skin files are looked for in the executable's directory.
#include <gtest/gtest.h>

#include <string>

#include "skin/skin.h"

namespace {

// The directory ends at the last separator, whether slash or backslash, and the file name replaces
// whatever follows it, be that longer or shorter. A path without a separator fails, and so does a
// result that does not fit the buffer with its terminator.
TEST(SkinPath, JoinsTheExecutablesDirectoryAndTheFileName) {
    // Dropping the first character gives the longest directory that still fits with skin.jpg; the
    // full 252 need one character too many.
    const std::wstring longDirectory = L"/" + std::wstring(250, L'd') + L"/";  // 252 characters
    struct Case {
        std::wstring modulePath;
        const wchar_t* fileName;
        bool found;
        std::wstring skinPath;
    } cases[] = {
        {L"\\Windows\\abcdef.exe", L"skin.jpg", true, L"\\Windows\\skin.jpg"},
        {L"\\Windows\\abc.exe", L"skin.jpg", true, L"\\Windows\\skin.jpg"},
        {L"/opt/m/mirelo", L"skin_l.jpg", true, L"/opt/m/skin_l.jpg"},
        {L"C:\\mixed/dir\\mirelo.exe", L"skin.jpg", true, L"C:\\mixed/dir\\skin.jpg"},
        {L"\\mirelo.exe", L"skin.jpg", true, L"\\skin.jpg"},
        {L"mirelo.exe", L"skin.jpg", false, L""},
        {L"", L"skin.jpg", false, L""},
        // 251 + 8 characters and the terminator fill the buffer exactly.
        {longDirectory.substr(1) + L"mirelo", L"skin.jpg", true,
         longDirectory.substr(1) + L"skin.jpg"},
        {longDirectory + L"mirelo", L"skin.jpg", false, L""},
        {longDirectory + L"mirelo", L"skin_l.jpg", false, L""},
    };
    for (const Case& c : cases) {
        wchar_t joined[SkinPathCapacity];
        joined[0] = L'\0';
        EXPECT_EQ(JoinSkinPath(c.modulePath.c_str(), c.fileName, joined), c.found)
            << std::string(c.modulePath.begin(), c.modulePath.end());
        // After a failure the buffer's contents are left unchecked.
        if (c.found) {
            EXPECT_EQ(std::wstring(joined), c.skinPath);
        }
    }
}

}  // namespace
