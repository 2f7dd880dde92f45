// Dialog templates: the whole template is walked, items and font included,
// in both forms, so that its length comes out right; a template cut short
// anywhere is refused. The header alone is read to the caption's end.
#include <gtest/gtest.h>

#include <string>

#include "core/dialog_template.h"
#include "core/little_endian.h"

namespace sim::dialogs {
namespace {

constexpr uint32_t kStyle = 0x10C80000;

class Builder {
  public:
    Builder& Word(uint16_t v) {
        le::Writer(&bytes_).U16(v);
        return *this;
    }
    Builder& Dword(uint32_t v) {
        le::Writer(&bytes_).U32(v);
        return *this;
    }
    Builder& String(std::u16string_view s) {
        for (char16_t c : s) Word(c);
        Word(0);
        return *this;
    }
    Builder& Align() {
        while (bytes_.size() % 4 != 0) bytes_.push_back(0);
        return *this;
    }
    Builder& Bytes(size_t n) {
        bytes_.append(n, 'x');
        return *this;
    }
    std::span<const uint8_t> Span() const {
        return {reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size()};
    }

  private:
    std::string bytes_;
};

// Two items: a button by its class's ordinal with a text, and a control of a
// named class with an ordinal for its text and two bytes of creation data.
Builder Plain(bool font) {
    Builder b;
    b.Dword(kStyle | (font ? kSetFont : 0)).Dword(0x80000000).Word(2);
    b.Word(0).Word(0).Word(360).Word(396);
    b.Word(0xFFFF).Word(7);  // a menu by ordinal
    b.String(u"Panel");      // a class by name
    b.String(u"Mirelo \U0001F50A");
    if (font) b.Word(8).String(u"System");
    b.Align().Dword(0x50010000).Dword(0).Word(1).Word(2).Word(30).Word(12).Word(1);
    b.Word(0xFFFF).Word(0x80).String(u"OK").Word(0);
    b.Align().Dword(0x50000000).Dword(0).Word(1).Word(20).Word(30).Word(12).Word(2);
    b.String(u"Knob").Word(0xFFFF).Word(3).Word(2).Bytes(2);
    return b;
}

Builder Extended() {
    Builder b;
    b.Word(1).Word(0xFFFF).Dword(0).Dword(0x8).Dword(kStyle | kSetFont).Word(1);
    b.Word(0).Word(0).Word(360).Word(396);
    b.Word(0).Word(0).String(u"Extended");
    b.Word(9).Word(400).Bytes(2).String(u"Tahoma");  // size, weight, italic, set, face
    b.Align().Dword(0).Dword(0).Dword(0x50010000).Word(1).Word(2).Word(30).Word(12).Dword(1);
    b.Word(0xFFFF).Word(0x80).String(u"Go").Word(3).Bytes(3);
    return b;
}

TEST(DialogTemplate, EveryFieldIsReadAndTheLengthIsTheWholeTemplate) {
    struct Case {
        const char* name;
        Builder bytes;
        bool extended;
        uint32_t style, exStyle;
        uint16_t items;
        std::u16string caption;
    } cases[] = {
        {"plain, with a font", Plain(true), false, kStyle | kSetFont, 0x80000000, 2,
         u"Mirelo \U0001F50A"},
        {"plain, without a font", Plain(false), false, kStyle, 0x80000000, 2, u"Mirelo \U0001F50A"},
        {"extended", Extended(), true, kStyle | kSetFont, 0x8, 1, u"Extended"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::span<const uint8_t> bytes = c.bytes.Span();
        DialogTemplate t;
        ASSERT_TRUE(ReadDialogTemplate(bytes, Extent::Whole, &t));
        EXPECT_EQ(t.extended, c.extended);
        EXPECT_EQ(t.style, c.style);
        EXPECT_EQ(t.exStyle, c.exStyle);
        EXPECT_EQ(t.itemCount, c.items);
        EXPECT_EQ(t.caption, c.caption);
        EXPECT_EQ(t.size, bytes.size());
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            EXPECT_FALSE(ReadDialogTemplate(bytes.first(cut), Extent::Whole, &t))
                << "cut at " << cut;
        }
        // The header alone ends with the caption, and reads nothing after it.
        DialogTemplate header;
        ASSERT_TRUE(ReadDialogTemplate(bytes, Extent::ToCaption, &header));
        EXPECT_EQ(header.caption, c.caption);
        EXPECT_TRUE(ReadDialogTemplate(bytes.first(header.size), Extent::ToCaption, &header));
        EXPECT_FALSE(ReadDialogTemplate(bytes.first(header.size - 1), Extent::ToCaption, &header));
    }
}

}  // namespace
}  // namespace sim::dialogs
