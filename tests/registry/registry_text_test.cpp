// HKEY_CURRENT_USER as .reg text: the export's exact form, and the import
// that merges such text, all of it or, on an error, none of it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "registry/registry_store.h"
#include "sim/ce_api.h"
#include "tests/registry/scratch_device.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Uses EXPECT_EQ because an ASSERT cannot stand in a function that returns a value. A failure
// marks the test as failed and the test goes on with whatever handle came back.
HKEY Create(const wchar_t* path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    return key;
}

// A null name sets the key's default value, and data may be empty. The type is not checked against
// the length, which lets the tests store a REG_DWORD of one or two bytes.
void Set(HKEY key, const wchar_t* name, DWORD type, const Bytes& data) {
    EXPECT_EQ(RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
}

// Gives the string as the raw bytes a REG_SZ value holds. With a wchar_t of four bytes, "ab" takes
// 12 bytes with its terminator and 8 without.
Bytes WideBytes(std::wstring_view text, bool terminated = true) {
    Bytes bytes((text.size() + (terminated ? 1 : 0)) * sizeof(wchar_t));
    // A view need not end in a null, so the text goes through a wstring, whose c_str() supplies
    // the terminator when that is copied too.
    std::memcpy(bytes.data(), std::wstring(text).c_str(), bytes.size());
    return bytes;
}

// What a query found. Unless status is ERROR_SUCCESS, data stays empty.
struct Stored {
    LSTATUS status;
    DWORD type;
    Bytes data;
};

Stored Query(const wchar_t* path, const wchar_t* name) {
    // This is also the answer when the key cannot be opened, whatever the reason, so a missing key
    // and a missing value look alike to the caller.
    Stored stored{ERROR_FILE_NOT_FOUND, 0, {}};
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
        return stored;
    }
    // Enough for the values queried here. A value above 256 bytes would give an error status and
    // no data.
    uint8_t buffer[256];
    DWORD size = sizeof(buffer);
    stored.status = RegQueryValueExW(key, name, nullptr, &stored.type, buffer, &size);
    // size now holds the number of bytes stored, which may well be less than the buffer.
    if (stored.status == ERROR_SUCCESS) stored.data.assign(buffer, buffer + size);
    RegCloseKey(key);
    return stored;
}

// A key that cannot be opened for any reason counts as absent.
bool KeyExists(const wchar_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// Every kind of value the export knows, and keys whose order shows that a key
// is followed by its own subkeys before its neighbours.
void FillRegistry() {
    HKEY beta = Create(L"Alpha\\Beta");
    // One byte is too short for the dword: form, so the export has to write hex(4):05 to keep the
    // length. The four bytes of Count below become dword:0000002a, read with the lowest byte
    // first.
    Set(beta, L"Bass", REG_DWORD, {0x05});
    Set(beta, L"Count", REG_DWORD, {0x2A, 0x00, 0x00, 0x00});
    Set(beta, L"Pair", REG_DWORD, {0x01, 0x02});
    Set(beta, L"Path", REG_SZ, WideBytes(L"C:\\dir \"x\""));
    // Without a terminator the quoted form would not give back the same bytes, so this one is
    // expected as hex(1).
    Set(beta, L"Raw", REG_SZ, WideBytes(L"ab", false));
    Set(beta, L"Two\nLines", REG_BINARY, {});
    Set(beta, L"Blob", REG_BINARY, {0xDE, 0xAD});
    Set(beta, L"List", 7, {0x61, 0x00, 0x00});
    // The type inside hex( ) is itself written in hexadecimal: 0x10 appears as hex(10).
    Set(beta, L"Big", 0x10, {0x01});
    // The default value is set last and is exported last, as @, because values keep the order in
    // which they were set.
    Set(beta, nullptr, REG_SZ, WideBytes(L"d"));
    RegCloseKey(beta);
    // The hyphen sorts before the backslash, so ordering whole paths as plain text would put
    // Alpha-C ahead of Alpha\Aardvark. The export must finish Alpha's subkeys first.
    RegCloseKey(Create(L"Alpha-C"));
    // Names match without regard to case, so this adds to the existing Alpha, which keeps its
    // first spelling. Aardvark is created after Beta and yet is exported before it.
    RegCloseKey(Create(L"alpha\\Aardvark"));
}

// A key path below HKEY_CURRENT_USER of `depth` names, each starting with
// a backslash.
std::string DeepPath(size_t depth) {
    std::string path;
    // DeepPath(2) gives \k\k, which can follow HKEY_CURRENT_USER directly.
    for (size_t i = 0; i < depth; ++i) path += "\\k";
    return path;
}

// Must match FillRegistry byte for byte. Keys are sorted, values are not, and a key without values
// still gets its line and the blank line after it.
const char kFilledExport[] =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "[HKEY_CURRENT_USER\\Alpha]\n"
    "\n"
    "[HKEY_CURRENT_USER\\Alpha\\Aardvark]\n"
    "\n"
    "[HKEY_CURRENT_USER\\Alpha\\Beta]\n"
    "\"Bass\"=hex(4):05\n"
    "\"Count\"=dword:0000002a\n"
    "\"Pair\"=hex(4):01,02\n"
    "\"Path\"=\"C:\\\\dir \\\"x\\\"\"\n"
    "\"Raw\"=hex(1):61,00,00,00,62,00,00,00\n"
    "\"Two\nLines\"=hex:\n"
    "\"Blob\"=hex:de,ad\n"
    "\"List\"=hex(7):61,00,00\n"
    "\"Big\"=hex(10):01\n"
    "@=\"d\"\n"
    "\n"
    "[HKEY_CURRENT_USER\\Alpha-C]\n"
    "\n";

// The fixture is built anew for each test, so no test sees keys that another one left.
class RegTextTest : public ::testing::Test {
  protected:
    scratch::Device device;
};

TEST_F(RegTextTest, ExportWritesEveryKindOfValueInItsForm) {
    // Without keys, the header and its blank line are all there is.
    EXPECT_EQ(sim::registry::ExportCurrentUser(), "Windows Registry Editor Version 5.00\n\n");
    FillRegistry();
    EXPECT_EQ(sim::registry::ExportCurrentUser(), kFilledExport);
}

TEST_F(RegTextTest, ExportThenImportGivesBackTheSameRegistry) {
    HKEY beta = Create(L"Alpha\\Beta");
    Set(beta, L"Bass", REG_DWORD, {0x05});
    Set(beta, L"Count", REG_DWORD, {0x2A, 0x00, 0x00, 0x00});
    Set(beta, L"Path", REG_SZ, WideBytes(L"C:\\dir \"x\" \u00e9\u4e2d"));
    Set(beta, L"Raw", REG_SZ, WideBytes(L"ab", false));
    Set(beta, L"Blob", REG_BINARY, Bytes(100, 0xAB));
    Set(beta, nullptr, REG_SZ, WideBytes(L"d"));
    RegCloseKey(beta);
    RegCloseKey(Create(L"Alpha-C"));
    // The names mix characters of two, three and four bytes in UTF-8, and a space, to show that
    // both key and value names survive the trip.
    HKEY wide = Create(L"Gr\u00fc\u00dfe\\\u4e2d\U0001F3B5 \u00e9");
    Set(wide, L"\u00e9t\u00e9 \U0001F3B5", REG_DWORD, {0x01, 0x02, 0x03, 0x04});
    RegCloseKey(wide);
    std::string exported = sim::registry::ExportCurrentUser();
    // The search text is a narrow literal, so this also pins the export to UTF-8. The stored bytes
    // 01 02 03 04 are one number with its lowest byte first, hence dword:04030201.
    EXPECT_NE(exported.find("[HKEY_CURRENT_USER\\Gr\u00fc\u00dfe\\\u4e2d\U0001F3B5 \u00e9]\n"
                            "\"\u00e9t\u00e9 \U0001F3B5\"=dword:04030201\n"),
              std::string::npos)
        << exported;

    // The import goes to a second device, so the keys it ends up with can come from the text
    // alone.
    scratch::Device other;
    std::string error;
    ASSERT_TRUE(sim::registry::ImportText(exported, &error)) << error;
    // Comparing the two exports covers all keys, names, types and data at once, along with their
    // order.
    EXPECT_EQ(sim::registry::ExportCurrentUser(), exported);
    Stored bass = Query(L"Alpha\\Beta", L"Bass");
    EXPECT_EQ(bass.type, static_cast<DWORD>(REG_DWORD));
    // The value is still one byte long and has not been widened to four.
    EXPECT_EQ(bass.data, Bytes{0x05});
}

TEST_F(RegTextTest, ImportMergesKeysAndValuesAndDeletesWhatItNames) {
    HKEY profile = Create(L"SOFTWARE\\mirelo\\Profile1");
    Set(profile, L"HpVol", REG_DWORD, {0x03});
    Set(profile, L"Bass", REG_DWORD, {0x04});
    RegCloseKey(profile);
    RegCloseKey(Create(L"SOFTWARE\\Old\\Deeper\\Deepest"));
    RegCloseKey(Create(L"SOFTWARE\\Older"));

    const std::string file = device.home() / "merge.reg";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the import opens it. The text has CRLF line ends, a comment, key and value names in
    // other cases, a deleted value, a deleted key and a hex value carried over to a second line.
    std::ofstream(file, std::ios::binary) << "Windows Registry Editor Version 5.00\r\n"
                                             "\r\n"
                                             "; a comment\r\n"
                                             "[HKEY_CURRENT_USER\\software\\MIRELO\\Profile1]\r\n"
                                             "\"hpvol\"=-\r\n"
                                             "\"Treble\"=hex(4):fe\r\n"
                                             "\"t3D\"=dword:000000ff\r\n"
                                             "@=\"default\"\r\n"
                                             "\r\n"
                                             "[-HKEY_CURRENT_USER\\SOFTWARE\\Old]\r\n"
                                             "\r\n"
                                             "[HKEY_CURRENT_USER\\SOFTWARE\\New\\Key]\r\n"
                                             "\"Long\"=hex:00,01,02,\\\r\n"
                                             "  03,04\r\n"
                                             "\"Empty\"=hex:\r\n";
    std::string error;
    ASSERT_TRUE(sim::registry::ImportFile(file, &error)) << error;

    // The file says "hpvol", so deletion ignores case as well.
    EXPECT_EQ(Query(L"SOFTWARE\\mirelo\\Profile1", L"HpVol").status, ERROR_FILE_NOT_FOUND);
    // Bass is not named in the file, and a merge leaves such values as they were.
    EXPECT_EQ(Query(L"SOFTWARE\\mirelo\\Profile1", L"Bass").data, Bytes{0x04});
    Stored treble = Query(L"SOFTWARE\\mirelo\\Profile1", L"Treble");
    EXPECT_EQ(treble.type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(treble.data, Bytes{0xFE});
    // The number 0xff becomes four bytes, the lowest first.
    EXPECT_EQ(Query(L"SOFTWARE\\mirelo\\Profile1", L"t3D").data, (Bytes{0xFF, 0, 0, 0}));
    EXPECT_EQ(Query(L"SOFTWARE\\mirelo\\Profile1", L"").data, WideBytes(L"default"));
    // Deleting a key takes its subkeys with it. Older merely starts with the same letters and has
    // to stay.
    EXPECT_FALSE(KeyExists(L"SOFTWARE\\Old"));
    EXPECT_FALSE(KeyExists(L"SOFTWARE\\Old\\Deeper\\Deepest"));
    EXPECT_TRUE(KeyExists(L"SOFTWARE\\Older"));
    EXPECT_EQ(Query(L"SOFTWARE\\New\\Key", L"Long").data, (Bytes{0, 1, 2, 3, 4}));
    // "hex:" with nothing after it stores a value of no bytes, unlike "=-", which removes the
    // value.
    Stored empty = Query(L"SOFTWARE\\New\\Key", L"Empty");
    EXPECT_EQ(empty.status, ERROR_SUCCESS);
    EXPECT_EQ(empty.type, static_cast<DWORD>(REG_BINARY));
    EXPECT_TRUE(empty.data.empty());
}

TEST_F(RegTextTest, ImportReadsUtf16FilesWithTheirByteOrderMark) {
    std::u16string text =
        u"Windows Registry Editor Version 5.00\r\n\r\n"
        u"[HKEY_CURRENT_USER\\SOFTWARE\\Gr\u00fc\u00dfe]\r\n\"Name\"=\"W\u00e9rt \U0001F3B5\"\r\n";
    // The mark FF FE says that the low byte of each unit comes first, the order in which the loop
    // below writes them.
    std::string bytes = "\xFF\xFE";
    // U+1F3B5 takes two units here, a surrogate pair, which the import has to join into one
    // character.
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    std::string error;
    ASSERT_TRUE(sim::registry::ImportText(bytes, &error)) << error;
    EXPECT_EQ(Query(L"SOFTWARE\\GR\u00dc\u00dfE", L"name").data,
              WideBytes(L"W\u00e9rt \U0001F3B5"));

    // A lone surrogate on line 5, or half a unit at the end, is refused.
    for (std::string damaged : {bytes + std::string("\x00\xD8\r\x00\n\x00", 6), bytes + "A"}) {
        const std::string before = sim::registry::ExportCurrentUser();
        std::string failure;
        EXPECT_FALSE(sim::registry::ImportText(damaged, &failure));
        // rfind from position 0 can match at the very start alone, which makes this a test for the
        // prefix.
        EXPECT_EQ(failure.rfind("line 5: ", 0), 0u) << failure;
        EXPECT_EQ(sim::registry::ExportCurrentUser(), before);
    }
}

TEST_F(RegTextTest, AnImportErrorNamesItsLineAndChangesNothing) {
    // Gives the valid lines below something real to change: they delete Bass and Alpha-C, both of
    // which are present.
    FillRegistry();
    const std::string before = sim::registry::ExportCurrentUser();
    const std::string header = "Windows Registry Editor Version 5.00\n\n";
    // These three lines stand ahead of the mistake in most cases. An import that applied lines as
    // it read them would already have deleted something when it failed.
    const std::string valid =
        "[HKEY_CURRENT_USER\\Alpha\\Beta]\n\"Bass\"=-\n[-HKEY_CURRENT_USER\\Alpha-C]\n";
    struct Case {
        std::string text;
        const char* line;
    };
    const Case cases[] = {
        {"", "line 1:"},
        {"REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n", "line 1:"},
        {header + valid + "\"x\"=dword:123456789\n", "line 6:"},
        {header + valid + "\"x\"=dword:12g4\n", "line 6:"},
        {header + "\"x\"=dword:1\n" + valid, "line 3:"},
        {header + valid + "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n", "line 6:"},
        {header + valid + "[HKEY_CURRENT_USER\\A\n", "line 6:"},
        {header + valid + "[HKEY_CURRENT_USER\\A\\\\B]\n", "line 6:"},
        {header + valid + "[-HKEY_CURRENT_USER]\n", "line 6:"},
        {header + valid + "[HKEY_CURRENT_USER\\A]\n\"x\"=\"open\n", "line 7:"},
        {header + valid + "[HKEY_CURRENT_USER\\A]\n\"x\"=\"a\\qb\"\n", "line 7:"},
        {header + valid + "[HKEY_CURRENT_USER\\A]\n\"x\"=hex:01,zz\n", "line 7:"},
        {header + valid + "[HKEY_CURRENT_USER\\A]\n\"x\"=hex:01,,02\n", "line 7:"},
        {header + valid + "[HKEY_CURRENT_USER\\A]\n\"x\"=hex(4 :01\n", "line 7:"},
        {header + valid + "[HKEY_CURRENT_USER\\A]\n\"x\"=\"a\" junk\n", "line 7:"},
        {header + valid + "[HKEY_CURRENT_USER\\A]\n\"x\" 5\n", "line 7:"},
        {header + valid + "[HKEY_CURRENT_USER\\A]\n\"x\"=word:5\n", "line 7:"},
        {header + valid + "hello\n", "line 6:"},
        {header + "[-HKEY_CURRENT_USER\\A]\n\"x\"=dword:1\n", "line 4:"},
        {header + valid + "[HKEY_CURRENT_USER\\A]\n\"x\"=hex:01,\\\n  zz\n", "line 7:"},
        // What the hive could not hold.
        {header + valid + "[HKEY_CURRENT_USER" + DeepPath(65) + "]\n", "line 6:"},
        {header + valid + "[HKEY_CURRENT_USER\\" + std::string(256, 'k') + "]\n", "line 6:"},
        {header + valid + "[HKEY_CURRENT_USER\\A]\n" + std::string("\"a\0b\"=dword:1\n", 14),
         "line 7:"},
        {header + valid + "[HKEY_CURRENT_USER\\A]\n\"" + std::string(16384, 'n') + "\"=-\n",
         "line 7:"},
        {header + valid + "[HKEY_CURRENT_USER\\A]\n\"x\"=\"" + std::string(300000, 's') + "\"\n",
         "line 7:"},
        // Text that is not UTF-8: surrogates, above U+10FFFF, overlong forms.
        {header + valid + "[HKEY_CURRENT_USER\\x\xED\xA0\x80]\n", "line 6:"},
        {header + valid + "[HKEY_CURRENT_USER\\x\xF4\x90\x80\x80]\n", "line 6:"},
        {header + valid + "[HKEY_CURRENT_USER\\x\xC0\xAF]\n", "line 6:"},
        {header + valid + "[HKEY_CURRENT_USER\\x]\n\"\xE0\x80\xAF\"=-\n", "line 7:"},
        {header + valid + "[HKEY_CURRENT_USER\\x]\n\"a\"=\"\xC3\"\n", "line 7:"},
        // A long bad value is quoted cut short.
        {header + valid + "[HKEY_CURRENT_USER\\A]\n\"x\"=dword:" + std::string(100000, '1') + "\n",
         "line 7:"},
        {header + valid + std::string(100000, 'h') + "\n", "line 6:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(sim::registry::ImportText(c.text, &error));
        EXPECT_EQ(error.rfind(c.line, 0), 0u) << error;
        // The message stays on one line.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        // There must be more than the line number: at least six characters after it.
        EXPECT_GT(error.size(), std::strlen(c.line) + 5) << error;
        // Holds for the bad texts of 100000 characters as well, so a message may quote only a part
        // of them.
        EXPECT_LT(error.size(), 200u) << error;
    }
    // One comparison after the loop is enough, since a change made by any of the cases would still
    // show here.
    EXPECT_EQ(sim::registry::ExportCurrentUser(), before);
}

TEST_F(RegTextTest, AFileThatCannotBeReadIsAnError) {
    // A missing file fails when it is opened, while a folder has a path that exists but no text to
    // read. Each must be reported with the system's own reason and the path.
    const std::pair<std::filesystem::path, const char*> cases[] = {
        {device.home() / "missing.reg", "No such file"},
        {device.home(), "Is a directory"},
    };
    for (const auto& [file, why] : cases) {
        std::string error;
        EXPECT_FALSE(sim::registry::ImportFile(file, &error));
        EXPECT_NE(error.find(file.string()), std::string::npos) << error;
        EXPECT_NE(error.find(why), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

}  // namespace
