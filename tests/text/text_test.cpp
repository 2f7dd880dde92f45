// UTF-8 to and from the platform's wide strings: only well-formed text
// passes as it is, so two different strings never come out as one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/text.h"

namespace {

// Runs tables of samples through the text functions, with the exact result wanted beside each
// input. Well-formed text must survive ToUtf8 and both decoders unchanged; for ill-formed UTF-8,
// DecodeUtf8 refuses and reports an offset, while FromUtf8 carries on with U+FFFD in place of what
// it cannot read. The last tests cover quoting a string for a message and reading a bounded
// number.
TEST(Text, WellFormedTextGoesBothWaysUnchanged) {
    // The samples sit on the edges where UTF-8 grows by a byte, 7F/80, 7FF/800 and FFFF/10000, on
    // both sides of the surrogates D800 to DFFF, and at the last code point, 10FFFF.
    const std::wstring samples[] = {
        L"",
        L"ascii ~\x7F",
        L"\x80\x7FF",
        L"\x800\xD7FF\xE000\xFFFD\xFFFF",
        L"\U00010000\U0001F3B5\U0010FFFF",
        L"Gr\u00fc\u00dfe \u4e2d",
    };
    for (const std::wstring& text : samples) {
        std::string utf8 = sim::ToUtf8(text);
        std::wstring strict;
        size_t bad = 99;
        EXPECT_TRUE(sim::DecodeUtf8(utf8, &strict, &bad)) << utf8;
        EXPECT_EQ(strict, text) << utf8;
        EXPECT_EQ(sim::FromUtf8(utf8), text) << utf8;
        EXPECT_TRUE(sim::IsValidText(text)) << utf8;
    }
}

TEST(Text, IllFormedUtf8IsRefusedWhereItStarts) {
    struct Case {
        const char* what;
        std::string bytes;
        size_t badOffset;
        std::wstring lenient;  // what FromUtf8 makes of it
    };
    // The offset is where the bad sequence starts, not the byte that spoils it: ED A0 80 after one
    // letter gives 1. The lenient result has one U+FFFD for each byte refused, so the cut E4 B8
    // gives two, and the z that breaks a sequence is kept.
    const Case cases[] = {
        {"a surrogate", "a\xED\xA0\x80", 1, L"a\uFFFD\uFFFD\uFFFD"},
        {"the last surrogate", "\xED\xBF\xBFz", 0, L"\uFFFD\uFFFD\uFFFDz"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0, L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"a lead byte above F4", "\xF5\x80\x80\x80", 0, L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"an overlong slash", "x\xC0\xAF", 1, L"x\uFFFD\uFFFD"},
        {"an overlong null", "\xC1\x80", 0, L"\uFFFD\uFFFD"},
        {"a three-byte overlong", "\xE0\x80\xAF", 0, L"\uFFFD\uFFFD\uFFFD"},
        {"a four-byte overlong", "\xF0\x8F\xBF\xBF", 0, L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"a lone continuation", "ab\x80", 2, L"ab\uFFFD"},
        {"a cut sequence", "\xE4\xB8", 0, L"\uFFFD\uFFFD"},
        {"a sequence broken by ASCII", "\xE4z\xAD", 0, L"\uFFFDz\uFFFD"},
        {"FE and FF", "\xFE\xFF", 0, L"\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring decoded;
        // No case expects 99, so an offset left unset shows.
        size_t bad = 99;
        EXPECT_FALSE(sim::DecodeUtf8(c.bytes, &decoded, &bad));
        EXPECT_EQ(bad, c.badOffset);
        EXPECT_EQ(sim::FromUtf8(c.bytes), c.lenient);
    }
}

TEST(Text, CharactersThatAreNotUnicodeAreNeverWrittenAsTheyAre) {
    const std::wstring invalid[] = {std::wstring(1, L'\xD800'), std::wstring(1, L'\xDFFF'),
                                    std::wstring(1, static_cast<wchar_t>(0x110000)),
                                    std::wstring(1, static_cast<wchar_t>(-1))};
    for (const std::wstring& text : invalid) {
        EXPECT_FALSE(sim::IsValidText(L"ok" + text));
        EXPECT_EQ(sim::ToUtf8(text), "\xEF\xBF\xBD");
    }
}

TEST(Text, AnExcerptIsOneShortQuotedLine) {
    EXPECT_EQ(sim::Excerpt(L"short"), "\"short\"");
    EXPECT_EQ(sim::Excerpt(std::wstring(100000, L'x'), 5), "\"xxxxx...\"");
    // Each control character becomes one '?', which keeps the excerpt on one line; the lone
    // surrogate becomes U+FFFD.
    EXPECT_EQ(sim::Excerpt(L"a\nb\tc\x7F\u00e9\xD800"), "\"a?b?c?\u00e9\uFFFD\"");
}

// Numbers from other processes and the command line: the whole word, in
// range, or nothing.
TEST(Text, ANumberIsTheWholeWordWithinItsRange) {
    struct Case {
        const char* word;
        bool read;
        int value;
    };
    const Case cases[] = {
        {"0", true, 0},
        {"-17", true, -17},
        {"4096", true, 4096},
        {"-4096", true, -4096},
        {"4097", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"+5", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"5x", false, 0},
        {"0x10", false, 0},
        {"99999999999", false, 0},
    };
    for (const Case& c : cases) {
        // Lies outside the range, so a refused word must leave the variable as it was, neither
        // zeroed nor clamped.
        int value = 12345;
        EXPECT_EQ(sim::ParseNumber(c.word, &value, -4096, 4096), c.read) << c.word;
        EXPECT_EQ(value, c.read ? c.value : 12345) << c.word;
    }
    uint64_t handle = 0;
    EXPECT_TRUE(sim::ParseNumber("18446744073709551615", &handle, uint64_t{0}, UINT64_MAX));
    EXPECT_EQ(handle, UINT64_MAX);
    // For an unsigned target, -1 must be refused and not wrap round to 2^64 - 1.
    EXPECT_FALSE(sim::ParseNumber("-1", &handle, uint64_t{0}, UINT64_MAX));
}

}  // namespace
