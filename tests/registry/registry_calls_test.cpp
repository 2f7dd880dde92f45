// The registry calls as the program and other programs of the device use them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/text.h"
#include "registry/registry_store.h"
#include "sim/ce_api.h"
#include "tests/registry/scratch_device.h"

namespace {

using Bytes = std::vector<uint8_t>;

// EXPECT rather than ASSERT, because gtest's ASSERT macros work only in functions that return
// void. After a failed create the test therefore goes on with whatever key holds, at first null.
// The caller owns the handle and closes it.
HKEY Create(HKEY root, const wchar_t* path, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(
        RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, disposition),
        ERROR_SUCCESS)
        << sim::ToUtf8(path);
    return key;
}
HKEY Create(const wchar_t* path, DWORD* disposition = nullptr) {
    return Create(HKEY_CURRENT_USER, path, disposition);
}

// Hands the status back instead of expecting success, since many callers here check that an open
// fails. The caller closes the key when it succeeds.
LSTATUS Open(HKEY root, const wchar_t* path, HKEY* key) {
    return RegOpenKeyExW(root, path, 0, KEY_ALL_ACCESS, key);
}

// The size goes over in bytes. For an empty vector data() may be null, so the "empty binary" case
// relies on a null pointer with size 0 being accepted, while null with size 4 must be refused.
LSTATUS Set(HKEY key, const wchar_t* name, DWORD type, const Bytes& data) {
    return RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

// Counts the terminating null, as a stored string normally includes it: L"x" gives two wchar_t, 8
// bytes where wchar_t has four. The copy into a std::wstring is needed because a view need not end
// in a null.
Bytes WideBytes(std::wstring_view text) {
    Bytes bytes((text.size() + 1) * sizeof(wchar_t));
    std::memcpy(bytes.data(), std::wstring(text).c_str(), bytes.size());
    return bytes;
}

struct Stored {
    LSTATUS status = ERROR_GEN_FAILURE;
    // A type that no test stores, so a query that succeeds without filling in the type shows up in
    // the comparison.
    DWORD type = 0xDEAD;
    Bytes data;
};

// Asks for the size first, then for the data, as careful callers do.
Stored Query(HKEY key, const wchar_t* name) {
    Stored stored;
    DWORD size = 0;
    // With a null buffer the call only reports type and length. The type is taken here alone; the
    // second call passes null for it.
    stored.status = RegQueryValueExW(key, name, nullptr, &stored.type, nullptr, &size);
    if (stored.status != ERROR_SUCCESS) return stored;
    stored.data.resize(size);
    // size goes in as the capacity of the buffer and comes out as the length of the value. The two
    // agree only if the value did not change between the calls.
    stored.status = RegQueryValueExW(key, name, nullptr, nullptr, stored.data.data(), &size);
    EXPECT_EQ(size, stored.data.size());
    return stored;
}

class RegistryTest : public ::testing::Test {
  protected:
    // gtest builds a new fixture for each test, so every test starts on a device with its own
    // empty home. The comparison of a whole export further down depends on that.
    scratch::Device device;
};

TEST_F(RegistryTest, ValuesKeepTheirTypeAndExactLength) {
    struct Case {
        const char* what;
        DWORD type;
        Bytes data;
    };
    // Several lengths do not fit their type on purpose: a dword of one or two bytes, a string with
    // no terminator, a type number of its own. The registry must store them as given, without
    // padding, trimming or refusing.
    const Case cases[] = {
        {"one-byte dword", REG_DWORD, {0x85}},
        {"four-byte dword", REG_DWORD, {0x01, 0x02, 0x03, 0x04}},
        {"two-byte dword", REG_DWORD, {0x07, 0x00}},
        {"empty binary", REG_BINARY, {}},
        {"binary with zeros", REG_BINARY, {0x00, 0xFF, 0x00, 0x10}},
        {"string", REG_SZ, WideBytes(L"h\u00e9llo")},
        {"string without its null", REG_SZ, {0x61, 0x00, 0x00, 0x00}},
        {"type of its own", 0x2A, {0x09}},
    };
    HKEY writer = Create(L"SOFTWARE\\mirelo\\Profile1");
    for (const Case& c : cases) {
        EXPECT_EQ(Set(writer, sim::FromUtf8(c.what).c_str(), c.type, c.data), ERROR_SUCCESS)
            << c.what;
    }
    ASSERT_EQ(RegCloseKey(writer), ERROR_SUCCESS);

    // Reads through a second handle, opened after the writer was closed, so the values must belong
    // to the key and not to the handle that set them.
    HKEY reader = nullptr;
    ASSERT_EQ(Open(HKEY_CURRENT_USER, L"SOFTWARE\\mirelo\\Profile1", &reader), ERROR_SUCCESS);
    for (const Case& c : cases) {
        Stored stored = Query(reader, sim::FromUtf8(c.what).c_str());
        EXPECT_EQ(stored.status, ERROR_SUCCESS) << c.what;
        EXPECT_EQ(stored.type, c.type) << c.what;
        EXPECT_EQ(stored.data, c.data) << c.what;
    }
    RegCloseKey(reader);
}

// A value set again with the very same bytes under another type takes the
// new type: only bytes and type together make a set that changes nothing.
TEST_F(RegistryTest, TheSameBytesSetAgainUnderAnotherTypeTakeTheNewType) {
    struct Case {
        DWORD first, second;
        Bytes data;
    };
    const Case cases[] = {
        {REG_BINARY, REG_DWORD, {0x05}},
        {REG_DWORD, REG_BINARY, {0x01, 0x02, 0x03, 0x04}},
        {REG_SZ, REG_BINARY, WideBytes(L"x")},
    };
    HKEY key = Create(L"SOFTWARE\\mirelo\\Profile1");
    // All cases share the value "Bass", so from the second case on the first Set also replaces
    // what the case before left. The second Set is the one under test: a store that skipped it
    // because the bytes are equal would still report c.first.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        ASSERT_EQ(Set(key, L"Bass", c.first, c.data), ERROR_SUCCESS);
        ASSERT_EQ(Set(key, L"Bass", c.second, c.data), ERROR_SUCCESS);
        Stored stored = Query(key, L"Bass");
        EXPECT_EQ(stored.type, c.second);
        EXPECT_EQ(stored.data, c.data);
    }
    RegCloseKey(key);
}

TEST_F(RegistryTest, QueryReportsSizesAndLeavesBuffersAloneOnFailure) {
    HKEY key = Create(L"SOFTWARE\\mirelo\\Profile2");
    ASSERT_EQ(Set(key, L"Level", REG_DWORD, {0x01, 0x02, 0x03, 0x04}), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, L"HpVol", REG_DWORD, {0xFB}), ERROR_SUCCESS);

    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"Level", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(RegQueryValueExW(key, L"Level", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);

    uint8_t small[2] = {0xAA, 0xAA};
    // Two bytes of room for a four-byte value: the call fails, yet it reports the needed size and
    // the type, and writes no partial data into the buffer.
    size = sizeof(small);
    type = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"Level", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(small[0], 0xAA);

    uint8_t large[8];
    std::memset(large, 0xAA, sizeof(large));
    size = sizeof(large);
    EXPECT_EQ(RegQueryValueExW(key, L"Level", nullptr, nullptr, large, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 4u);
    // Only the four bytes of the value are written; the rest of a larger buffer keeps its 0xAA.
    EXPECT_EQ(Bytes(large, large + 8), (Bytes{1, 2, 3, 4, 0xAA, 0xAA, 0xAA, 0xAA}));

    // How a profile slot is read back: a cleared 4-byte buffer, a 1-byte value.
    uint8_t slot[4] = {0, 0, 0, 0};
    size = sizeof(slot);
    EXPECT_EQ(RegQueryValueExW(key, L"HpVol", nullptr, &type, slot, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 1u);
    // The three upper bytes are zero only because the caller cleared them. Read as a little-endian
    // DWORD the slot gives 0xFB, 251; an uncleared buffer would mix old bytes into the number.
    EXPECT_EQ(Bytes(slot, slot + 4), (Bytes{0xFB, 0, 0, 0}));

    std::memset(large, 0xAA, sizeof(large));
    // Size 8 and type 77 are markers: a query for a missing value must leave both outputs and the
    // buffer as they were, so a caller's defaults survive.
    size = 8;
    type = 77;
    EXPECT_EQ(RegQueryValueExW(key, L"Missing", nullptr, &type, large, &size),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(type, 77u);
    EXPECT_EQ(large[0], 0xAA);

    DWORD reserved = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"Level", &reserved, nullptr, nullptr, &size),
              ERROR_INVALID_PARAMETER);
    // A buffer without a size is refused, as the call could not know how much fits. Leaving out
    // both, as further up, is a plain check that the value exists.
    EXPECT_EQ(RegQueryValueExW(key, L"Level", nullptr, nullptr, large, nullptr),
              ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
}

TEST_F(RegistryTest, KeysAreCreatedWithTheirParentsAndFoundWithoutRegardToCase) {
    DWORD disposition = 0;
    HKEY profile = Create(L"SOFTWARE\\mirelo\\Profile1", &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    RegCloseKey(profile);

    // The third spelling differs in case and ends in a backslash; both must still lead to the
    // existing key.
    for (const wchar_t* parent : {L"SOFTWARE", L"SOFTWARE\\mirelo", L"software\\MIRELO\\"}) {
        HKEY key = nullptr;
        EXPECT_EQ(Open(HKEY_CURRENT_USER, parent, &key), ERROR_SUCCESS) << sim::ToUtf8(parent);
        RegCloseKey(key);
    }
    // Cleared first, so that the result of the earlier create cannot pass for an answer of this
    // one.
    disposition = 0;
    RegCloseKey(Create(L"software\\MIRELO\\profile1", &disposition));
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));

    // A marker that is neither null nor a real handle shows that a failed open leaves the caller's
    // variable untouched.
    HKEY missing = reinterpret_cast<HKEY>(0x77);
    EXPECT_EQ(Open(HKEY_CURRENT_USER, L"SOFTWARE\\mirelo\\Profile3", &missing),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing, reinterpret_cast<HKEY>(0x77));

    // Paths relative to an open key.
    HKEY software = nullptr;
    ASSERT_EQ(Open(HKEY_CURRENT_USER, L"Software", &software), ERROR_SUCCESS);
    HKEY relative = nullptr;
    EXPECT_EQ(Open(software, L"Mirelo\\PROFILE1", &relative), ERROR_SUCCESS);
    RegCloseKey(relative);
    RegCloseKey(Create(software, L"mirelo\\Profile2"));
    EXPECT_EQ(Open(HKEY_CURRENT_USER, L"SOFTWARE\\mirelo\\Profile2", &relative), ERROR_SUCCESS);
    RegCloseKey(relative);
    RegCloseKey(software);

    // Names keep the case they were created with.
    std::string exported = sim::registry::ExportCurrentUser();
    // The brackets and the line end make this match a whole key line. The later opens and creates
    // used other spellings, such as software\MIRELO\profile1, and must not have renamed anything.
    EXPECT_NE(exported.find("[HKEY_CURRENT_USER\\SOFTWARE\\mirelo\\Profile1]\n"), std::string::npos)
        << exported;
    EXPECT_NE(exported.find("[HKEY_CURRENT_USER\\SOFTWARE\\mirelo\\Profile2]\n"), std::string::npos)
        << exported;
}

TEST_F(RegistryTest, ValueNamesIgnoreCaseAndKeepTheFirstSpelling) {
    HKEY key = Create(L"SOFTWARE\\mirelo\\Profile1");
    ASSERT_EQ(Set(key, L"HpVol", REG_DWORD, {0x03}), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, L"HPVOL", REG_DWORD, {0x04}), ERROR_SUCCESS);
    Stored stored = Query(key, L"hpvol");
    EXPECT_EQ(stored.status, ERROR_SUCCESS);
    EXPECT_EQ(stored.data, Bytes{0x04});
    std::string exported = sim::registry::ExportCurrentUser();
    // The second set changed the data to 04 but kept the name from the first. The 4 in hex(4) is
    // the type, REG_DWORD, and a single byte follows because the value is one byte long.
    EXPECT_NE(exported.find("\"HpVol\"=hex(4):04\n"), std::string::npos) << exported;
    EXPECT_EQ(exported.find("HPVOL"), std::string::npos) << exported;

    // The default value answers to both a null and an empty name.
    ASSERT_EQ(Set(key, nullptr, REG_SZ, WideBytes(L"x")), ERROR_SUCCESS);
    // Set under a null name and read under an empty one: both must reach the same value.
    EXPECT_EQ(Query(key, L"").data, WideBytes(L"x"));

    EXPECT_EQ(RegDeleteValueW(key, L"hPvOl"), ERROR_SUCCESS);
    EXPECT_EQ(Query(key, L"HpVol").status, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(key, L"HpVol"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(RegistryTest, BadHandlesAndArgumentsFailWithoutHarm) {
    HKEY key = Create(L"SOFTWARE\\mirelo");
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    HKEY other = nullptr;
    const Bytes one = {1};

    // The first entry is a handle already closed; nothing is opened before the loop that could be
    // given its number again. The last goes through int32_t so that a 64-bit build sign-extends it
    // to 0xFFFFFFFF80000002, the way the Windows headers write predefined keys.
    const HKEY invalid[] = {key, nullptr, reinterpret_cast<HKEY>(0x1234),
                            reinterpret_cast<HKEY>(static_cast<uintptr_t>(
                                static_cast<intptr_t>(static_cast<int32_t>(0x80000002))))};
    for (HKEY bad : invalid) {
        SCOPED_TRACE(reinterpret_cast<uintptr_t>(bad));
        DWORD size = 4;
        EXPECT_EQ(Set(bad, L"v", REG_DWORD, one), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegQueryValueExW(bad, L"v", nullptr, nullptr, nullptr, &size),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegDeleteValueW(bad, L"v"), ERROR_INVALID_HANDLE);
        EXPECT_EQ(Open(bad, L"x", &other), ERROR_INVALID_HANDLE);
        EXPECT_EQ(
            RegCreateKeyExW(bad, L"x", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &other, nullptr),
            ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
    }
    // Closing the predefined root succeeds but must not end its use: the calls below still go
    // through it.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);

    EXPECT_EQ(Open(HKEY_CURRENT_USER, L"SOFTWARE", nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"A", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    // For malformed paths only the refusal counts, not which error it is: a leading backslash, an
    // empty name between two backslashes, and a name of 256 characters, one more than a key name
    // may have.
    EXPECT_NE(Open(HKEY_CURRENT_USER, L"\\SOFTWARE", &other), ERROR_SUCCESS);
    EXPECT_NE(RegCreateKeyExW(HKEY_CURRENT_USER, L"A\\\\B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &other, nullptr),
              ERROR_SUCCESS);
    EXPECT_NE(RegCreateKeyExW(HKEY_CURRENT_USER, std::wstring(256, L'k').c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &other, nullptr),
              ERROR_SUCCESS);
    key = Create(L"SOFTWARE\\mirelo");
    EXPECT_EQ(RegSetValueExW(key, L"v", 0, REG_DWORD, nullptr, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Query(key, L"v").status, ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    // Comparing the whole export shows that the refused calls left nothing behind. In particular
    // A\\B must not have created its parent A before failing on the empty name.
    EXPECT_EQ(sim::registry::ExportCurrentUser(),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_CURRENT_USER\\SOFTWARE]\n\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\mirelo]\n\n");
}

TEST_F(RegistryTest, AKeyDeletedByAnotherProgramFailsThroughItsOpenHandles) {
    HKEY key = Create(L"SOFTWARE\\mirelo\\Profile1");
    ASSERT_EQ(Set(key, L"Bass", REG_DWORD, {5}), ERROR_SUCCESS);
    std::string error;
    // The import plays the other program. The minus sign deletes mirelo with everything below it,
    // including Profile1, which key still has open.
    ASSERT_TRUE(sim::registry::ImportText(
        "Windows Registry Editor Version 5.00\n\n[-HKEY_CURRENT_USER\\SOFTWARE\\mirelo]\n", &error))
        << error;
    EXPECT_NE(Set(key, L"Bass", REG_DWORD, {6}), ERROR_SUCCESS);
    EXPECT_NE(Query(key, L"Bass").status, ERROR_SUCCESS);
    HKEY again = nullptr;
    EXPECT_EQ(Open(HKEY_CURRENT_USER, L"SOFTWARE\\mirelo", &again), ERROR_FILE_NOT_FOUND);
    // The handle itself is still open, though its key is gone, so closing it succeeds, unlike
    // closing a handle twice.
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// A key path of `depth` names of `length` characters each.
std::wstring DeepPath(size_t depth, size_t length, wchar_t letter = L'k') {
    std::wstring path;
    // DeepPath(3, 2) gives kk\kk\kk. The separators add depth - 1 characters, so DeepPath(64, 255)
    // is 64 * 255 + 63 = 16383 long.
    for (size_t i = 0; i < depth; ++i) path += (i ? L"\\" : L"") + std::wstring(length, letter);
    return path;
}

// What a writer takes, the next reader takes too: the writers refuse the rest
// and leave every stored value as it was.
TEST_F(RegistryTest, WritersRefuseWhatTheHiveCannotHold) {
    HKEY profile = Create(L"SOFTWARE\\mirelo\\Profile1");
    ASSERT_EQ(Set(profile, L"Bass", REG_DWORD, {3}), ERROR_SUCCESS);
    const std::string before = sim::registry::ExportCurrentUser();

    // The first path has 65 names, one more than the 64 a path may have; its 129 characters show
    // that depth alone is enough for a refusal.
    const std::wstring tooDeep[] = {
        DeepPath(65, 1),
        DeepPath(70, 255),
        L"x\xD800",         // a lone surrogate
        L"x\\\x110000\\y",  // above the last code point
        std::wstring(256, L'k'),
    };
    for (const std::wstring& path : tooDeep) {
        SCOPED_TRACE(path.size());
        HKEY key = nullptr;
        EXPECT_NE(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(key, nullptr);
    }
    // Below an open key, the whole path counts.
    HKEY deep = Create(DeepPath(60, 3).c_str());
    HKEY key = nullptr;
    // The relative path has only 5 names, but 60 + 5 = 65 is over the limit. The create after it
    // adds 4 and lands exactly on 64.
    EXPECT_NE(RegCreateKeyExW(deep, DeepPath(5, 3).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    HKEY deepest = Create(deep, DeepPath(4, 3).c_str());
    RegCloseKey(deepest);
    RegCloseKey(deep);

    // One character over the longest value name, a lone low surrogate, and a number above the last
    // code point.
    const std::wstring badNames[] = {std::wstring(16384, L'n'), L"v\xDFFF", L"v\x7FFFFFFF"};
    for (const std::wstring& name : badNames) {
        EXPECT_EQ(Set(profile, name.c_str(), REG_DWORD, {1}), ERROR_INVALID_PARAMETER)
            << name.size();
    }
    EXPECT_EQ(Set(profile, L"Big", REG_BINARY, Bytes((1 << 20) + 1, 0)), ERROR_INVALID_PARAMETER);

    // Right at the limits, everything is kept and read back.
    const std::wstring longest = DeepPath(64, 255);
    HKEY edge = Create(longest.c_str());
    const std::wstring longName(16383, L'n');
    EXPECT_EQ(Set(edge, longName.c_str(), REG_BINARY, Bytes(1 << 20, 7)), ERROR_SUCCESS);
    RegCloseKey(edge);
    // Opened again by path, so the lookup must cope with the longest path too, not just the
    // create.
    ASSERT_EQ(Open(HKEY_CURRENT_USER, longest.c_str(), &edge), ERROR_SUCCESS);
    EXPECT_EQ(Query(edge, longName.c_str()).data.size(), 1u << 20);
    RegCloseKey(edge);
    EXPECT_EQ(Query(profile, L"Bass").data, Bytes{3});
    RegCloseKey(profile);
    const std::string header = "Windows Registry Editor Version 5.00\n\n";
    // The new deep keys are in the export as well, so the two texts cannot be equal. Without its
    // header the earlier export must still appear as one unbroken block.
    EXPECT_NE(sim::registry::ExportCurrentUser().find(before.substr(header.size())),
              std::string::npos);
    // No file in the store's folder may carry "unreadable" in its name after all this. If the
    // folder did not exist, the iterator would throw and the test would fail.
    for (const auto& entry : std::filesystem::directory_iterator(device.home() / "registry")) {
        EXPECT_EQ(entry.path().filename().string().find("unreadable"), std::string::npos);
    }
}

}  // namespace
