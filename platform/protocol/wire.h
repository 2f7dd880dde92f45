// The session's encoding: the device's little-endian fields, and texts of a
// bounded length.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/little_endian.h"

namespace sim::protocol {

class Writer : public le::Writer {
  public:
    using le::Writer::Writer;
    // A text cut to the decoder's bound (at a character's start): a 16-bit
    // length, then its bytes.
    void Text(std::string_view text, size_t bound) {
        if (text.size() > bound) {
            size_t cut = bound;
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
            text = text.substr(0, cut);
        }
        U16(static_cast<uint16_t>(text.size()));
        Raw(text);
    }
};

// An overrun or a text past its bound marks the body as malformed, and every
// later read fails too.
class Reader : public le::Reader {
  public:
    using le::Reader::Reader;
    bool Text(std::string_view* text, size_t bound) {
        uint16_t size = 0;
        if (!U16(&size) || size > bound) return Fail();
        return Bytes(size, text);
    }
    bool Text(std::string* text, size_t bound) {
        std::string_view view;
        if (!Text(&view, bound)) return false;
        text->assign(view);
        return true;
    }
};

}  // namespace sim::protocol
