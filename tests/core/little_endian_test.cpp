// Little-endian fields: what the writer puts down the reader takes back, in
// the byte order of the files and messages; a short read fails and stays
// failed.
#include <gtest/gtest.h>

#include <string>

#include "core/little_endian.h"

namespace sim::le {
namespace {

TEST(LittleEndian, WriterLaysDownLowByteFirstAndReaderTakesItBack) {
    std::string bytes;
    Writer w(&bytes);
    w.U8(0x01);
    w.U16(0x0302);
    w.U32(0x07060504);
    w.U64(0x0F0E0D0C0B0A0908);
    w.I16(-2);
    w.I32(-3);
    w.I64(-4);
    w.Raw(std::string_view("xy"));
    ASSERT_EQ(bytes.size(), 1u + 2 + 4 + 8 + 2 + 4 + 8 + 2);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(static_cast<unsigned char>(bytes[i]), i + 1) << i;
    EXPECT_EQ(bytes.substr(15, 2), std::string("\xFE\xFF"));

    Reader r(bytes);
    auto next = [&r]<typename T>(bool (Reader::*read)(T*)) {
        T value{};
        EXPECT_TRUE((r.*read)(&value));
        return value;
    };
    EXPECT_EQ(next(&Reader::U8), 0x01);
    EXPECT_EQ(next(&Reader::U16), 0x0302);
    EXPECT_EQ(next(&Reader::U32), 0x07060504u);
    EXPECT_EQ(next(&Reader::U64), 0x0F0E0D0C0B0A0908u);
    EXPECT_EQ(next(&Reader::I16), -2);
    EXPECT_EQ(next(&Reader::I32), -3);
    EXPECT_EQ(next(&Reader::I64), -4);
    std::string_view tail;
    ASSERT_TRUE(r.Bytes(2, &tail));
    EXPECT_EQ(tail, "xy");
    EXPECT_TRUE(r.AtEnd());

    EXPECT_EQ(Load32(bytes.data() + 3), 0x07060504u);
    EXPECT_EQ(Load<int16_t>(bytes.data() + 15), -2);
    char out[4];
    Store<uint32_t>(out, 0xA1B2C3D4);
    EXPECT_EQ(Load32(out), 0xA1B2C3D4u);
    EXPECT_EQ(static_cast<unsigned char>(out[0]), 0xD4);
}

TEST(LittleEndian, ReaderFailsOnAShortFieldAndEveryReadAfter) {
    Reader r(std::string_view("\x01\x02\x03", 3));
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    uint8_t u8 = 0;
    ASSERT_TRUE(r.U16(&u16));
    EXPECT_FALSE(r.U32(&u32));  // one byte left
    EXPECT_FALSE(r.Ok());
    EXPECT_FALSE(r.U8(&u8));  // the byte is there, but the data is malformed
    EXPECT_FALSE(r.AtEnd());
    EXPECT_TRUE(r.Rest().empty());

    std::string_view bytes;
    Reader past(std::string_view("abcd"));
    EXPECT_FALSE(past.Bytes(5, &bytes));
    Reader skip(std::string_view("abcd"));
    EXPECT_FALSE(skip.Skip(5));
    Reader none(nullptr, 10);  // no data is no bytes, whatever the size says
    EXPECT_EQ(none.Remaining(), 0u);
}

TEST(LittleEndian, AlignCountsFromTheStart) {
    Reader r(std::string_view("abcdefgh"));
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    ASSERT_TRUE(r.Align(4));  // already aligned
    EXPECT_EQ(r.Position(), 0u);
    ASSERT_TRUE(r.U8(&u8) && r.Align(4));
    EXPECT_EQ(r.Position(), 4u);
    ASSERT_TRUE(r.U16(&u16) && r.U8(&u8));
    EXPECT_FALSE(r.Align(16));  // past the end
}

}  // namespace
}  // namespace sim::le
