// The .res reader and the resource calls over small hand-made images.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/resources.h"
#include "res_builder.h"

namespace {

using restest::Named;
using restest::Ordinal;
using restest::ResBuilder;

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    return std::vector<uint8_t>(values.begin(), values.end());
}

// Installs a blob for one test and goes back to the linked one afterwards.
class ResourceBlob : public ::testing::Test {
  protected:
    // The bytes live in the fixture, so they outlast the test body, and TearDown puts the linked
    // blob back before they are destroyed.
    void Use(std::vector<uint8_t> blob) {
        blob_ = std::move(blob);
        sim::res::SetBlobForTesting(blob_);
    }
    void TearDown() override { sim::res::SetBlobForTesting({}); }

    static std::vector<uint8_t> Data(LPCWSTR name, LPCWSTR type) {
        HRSRC found = FindResourceW(nullptr, name, type);
        // A missing resource and one without data both give an empty vector, so a test that must
        // tell them apart asks FindResourceW itself.
        if (found == nullptr) return {};
        auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, found)));
        return {data, data + SizeofResource(nullptr, found)};
    }

  private:
    std::vector<uint8_t> blob_;
};

TEST_F(ResourceBlob, FindsEntriesWithOrdinalAndStringNamesAcrossPadding) {
    // Odd-length names and data sizes that are not multiples of four put
    // padding after the names and after the data.
    Use(ResBuilder()
            .Add(Ordinal(10), Ordinal(7), Bytes({1, 2, 3}))
            .Add(Named(u"ABC"), Ordinal(7), Bytes({4, 5, 6, 7, 8}))
            .Add(Ordinal(10), Named(u"LONGERNAME"), Bytes({9}))
            .Add(Named(u"AB"), Named(u"X"), Bytes({}))
            .Bytes());
    // The lookup takes the name before the type, while the builder takes the type first.
    EXPECT_EQ(Data(MAKEINTRESOURCEW(7), MAKEINTRESOURCEW(10)), Bytes({1, 2, 3}));
    EXPECT_EQ(Data(MAKEINTRESOURCEW(7), L"abc"), Bytes({4, 5, 6, 7, 8}));
    EXPECT_EQ(Data(L"LongerName", MAKEINTRESOURCEW(10)), Bytes({9}));
    EXPECT_NE(FindResourceW(nullptr, L"x", L"ab"), nullptr);
    // An entry without data is still found and has a size of 0.
    EXPECT_EQ(SizeofResource(nullptr, FindResourceW(nullptr, L"X", L"AB")), 0u);
    // A string never matches an ordinal of the same digits, nor the reverse.
    EXPECT_EQ(FindResourceW(nullptr, L"7", MAKEINTRESOURCEW(10)), nullptr);
    // With '#' in front, the digits stand for the ordinal and match it.
    EXPECT_NE(FindResourceW(nullptr, L"#7", L"#10"), nullptr);
}

TEST_F(ResourceBlob, NamesBeyondTheBasicPlaneAndLatinLettersMatch) {
    // WCHAR is 32 bits here while names are UTF-16 in the file: a character
    // outside the basic plane is a surrogate pair there.
    Use(ResBuilder()
            .Add(Named(u"T"), Named(u"\U0001F50A\u00C9T\u00C9"), Bytes({42}))
            .Add(Named(u"T"), Named(u"\u00C9"), Bytes({43}))
            .Bytes());
    // The lookup differs from the stored name in the case of its accented letters, so matching
    // must fold more than ASCII. U+1F50A is stored as the pair D83D DD0A.
    EXPECT_EQ(Data(L"\U0001F50A\u00E9t\u00E9", L"t"), Bytes({42}));
    EXPECT_EQ(Data(L"\u00E9", L"T"), Bytes({43}));
    // U+1F50B shares the first surrogate D83D and differs only in the second, DD0B, so comparing
    // half of the pair would find a wrong match.
    EXPECT_EQ(FindResourceW(nullptr, L"\U0001F50B\u00C9T\u00C9", L"T"), nullptr);
}

TEST_F(ResourceBlob, TheLastEntryMayLackItsPadding) {
    // The five data bytes end the image, without the three zeros that would fill them up to eight.
    Use(ResBuilder().Add(Ordinal(1), Ordinal(1), Bytes({1, 2, 3, 4, 5})).Bytes(false));
    EXPECT_EQ(Data(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(1)), Bytes({1, 2, 3, 4, 5}));
}

TEST_F(ResourceBlob, TheFirstOfSeveralLanguagesIsFound) {
    Use(ResBuilder()
            .Add(Ordinal(5), Ordinal(1), Bytes({1}), 0x0407)
            .Add(Ordinal(5), Ordinal(1), Bytes({2}), 0x0409)
            .Bytes());
    // RT_DIALOG is the ordinal 5 used above. The entries differ only in language and data, so the
    // result shows that file order decides.
    EXPECT_EQ(Data(MAKEINTRESOURCEW(1), RT_DIALOG), Bytes({1}));
}

TEST_F(ResourceBlob, MalformedImagesHoldNoResources) {
    auto good = ResBuilder().Add(Ordinal(10), Ordinal(1), Bytes({1, 2, 3, 4})).Bytes();
    // The empty entry has no data, and its header is 8 bytes of sizes, 8 of ordinals and 16 of
    // fixed fields.
    const size_t second = 32;  // where the entry after the leading empty one starts
    struct Case {
        const char* what;
        std::vector<uint8_t> blob;
    };
    std::vector<Case> cases;
    // The second header is 32 bytes long, so the image ends 20 bytes into it.
    cases.push_back({"cut inside a header", {good.begin(), good.begin() + second + 20}});
    cases.push_back({"cut inside the data", {good.begin(), good.end() - 2}});
    auto tinyHeader = good;
    // This is the low byte of the header size, which falls from 32 to 12.
    tinyHeader[second + 4] = 12;
    cases.push_back({"a header size below the smallest header", tinyHeader});
    auto hugeData = good;
    // This is the top byte of the data size, which grows from 4 to 0x7F000004.
    hugeData[second + 3] = 0x7F;
    cases.push_back({"a data size past the end", hugeData});
    auto endlessName = ResBuilder().Add(Named(u"ABCD"), Ordinal(1), {}).Bytes();
    // Overwrites everything behind the two size fields, so each 16-bit unit up to the end is
    // 0x4141 and no zero ends the name.
    for (size_t i = second + 8; i < endlessName.size(); ++i) endlessName[i] = 'A';
    cases.push_back({"a name without its terminator", endlessName});

    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(sim::res::ParseResourceFile(c.blob).has_value());
        Use(c.blob);
        // The parser's refusal must also reach the lookup: the entry asked for is the one that the
        // undamaged image holds.
        EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(10)), nullptr);
    }
}

TEST_F(ResourceBlob, ParserKeepsTypesNamesAndLanguagesAndSkipsTheEmptyEntry) {
    auto blob = ResBuilder()
                    .Add(Named(u"CEUX"), Named(u"HI_RES_AWARE"), Bytes({1, 0}), 0x0409)
                    .Add(Ordinal(3), Ordinal(2), Bytes({7}), 0x0000)
                    .Bytes();
    auto entries = sim::res::ParseResourceFile(blob);
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].type.text, u"CEUX");
    EXPECT_EQ((*entries)[0].name.text, u"HI_RES_AWARE");
    EXPECT_EQ((*entries)[0].language, 0x0409);
    EXPECT_TRUE((*entries)[1].type.IsOrdinal());
    EXPECT_EQ((*entries)[1].type.ordinal, 3);
    EXPECT_EQ((*entries)[1].name.ordinal, 2);
    // The entry's data is a view into the caller's blob, so the blob must outlive the entries. The
    // last four bytes are the one data byte and its three bytes of padding.
    EXPECT_EQ((*entries)[1].data.data(), blob.data() + blob.size() - 4);
    // An empty image is valid and holds no entries, unlike a malformed one, which gives no value
    // at all.
    EXPECT_TRUE(sim::res::ParseResourceFile({}).value().empty());
}

TEST_F(ResourceBlob, LoadIconTakesThe32By32PictureAndKeepsOneHandlePerGroup) {
    auto small = restest::MakeIcon(16, 4);
    auto standard = restest::MakeIcon(32, 8);
    auto large = restest::MakeIcon(48, 32, true);
    // Type 3 is a picture and type 14 a group. Groups 50 and 51 share picture 2, group 52 names a
    // picture 9 that is not there, and group 53 names none.
    Use(ResBuilder()
            .Add(Ordinal(3), Ordinal(1), small.bits)
            .Add(Ordinal(3), Ordinal(2), standard.bits)
            .Add(Ordinal(3), Ordinal(3), large.bits)
            .Add(Ordinal(14), Ordinal(50),
                 restest::MakeGroup({{16, 4, 1}, {32, 8, 2}, {48, 32, 3}}))
            .Add(Ordinal(14), Ordinal(51), restest::MakeGroup({{32, 8, 2}}))
            .Add(Ordinal(14), Ordinal(52), restest::MakeGroup({{32, 4, 9}}))
            .Add(Ordinal(14), Ordinal(53), restest::MakeGroup({}))
            .Bytes());

    HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(50));
    ASSERT_NE(icon, nullptr);
    const auto* image = sim::res::IconOfHandle(icon);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 32);
    // Comparing the pixels shows that the second entry was chosen, neither the first nor the
    // largest.
    EXPECT_EQ(image->argb, standard.expected.argb);
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(50)), icon);

    HICON other = LoadIconW(nullptr, MAKEINTRESOURCEW(51));
    EXPECT_NE(other, nullptr);
    // Both groups lead to the same picture, so the handle belongs to the group and not to the
    // picture.
    EXPECT_NE(other, icon);

    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(52)), nullptr) << "its picture is missing";
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(53)), nullptr) << "an empty group";
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(1)), nullptr) << "a picture is not a group";

    // Icons handed out stay valid when the blob changes.
    Use(ResBuilder().Bytes());
    // The same image must still be there although the bytes it was decoded from have been
    // replaced.
    EXPECT_EQ(sim::res::IconOfHandle(icon), image);
    // A new lookup goes by the current blob, so the earlier handle must not come back for a group
    // that is gone.
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(50)), nullptr);
}

TEST_F(ResourceBlob, EmptyBlobMeansTheLinkedOneAgain) {
    // A builder without any Add still gives the 32-byte leading entry. This blob is therefore not
    // empty and hides the linked resources, whereas {} brings them back.
    Use(ResBuilder().Bytes());
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(101), RT_DIALOG), nullptr);
    sim::res::SetBlobForTesting({});
    EXPECT_NE(FindResourceW(nullptr, MAKEINTRESOURCEW(101), RT_DIALOG), nullptr);
}

}  // namespace
