// Fixed-width little-endian fields and bounded texts, written and read in
// place: the one encoding every message of the session uses.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace sim::protocol {

class Writer {
  public:
    explicit Writer(std::string* out) : out_(out) {}
    void U8(uint8_t v) { out_->push_back(static_cast<char>(v)); }
    void U16(uint16_t v) { Put(v, 2); }
    void U32(uint32_t v) { Put(v, 4); }
    void U64(uint64_t v) { Put(v, 8); }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void I64(int64_t v) { U64(static_cast<uint64_t>(v)); }
    // A text cut to the decoder's bound (at a character's start): a 16-bit
    // length, then its bytes.
    void Text(std::string_view text, size_t bound) {
        if (text.size() > bound) {
            size_t cut = bound;
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
            text = text.substr(0, cut);
        }
        U16(static_cast<uint16_t>(text.size()));
        out_->append(text);
    }
    void Raw(std::string_view bytes) { out_->append(bytes); }

  private:
    void Put(uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out_->push_back(static_cast<char>(v >> (8 * i)));
    }
    std::string* out_;
};

// Reads fields off a body; an overrun or a text past its bound marks the
// body as malformed, and every later read fails too.
class Reader {
  public:
    explicit Reader(std::string_view data) : data_(data) {}
    bool U8(uint8_t* v) { return Get(v, 1); }
    bool U16(uint16_t* v) { return Get(v, 2); }
    bool U32(uint32_t* v) { return Get(v, 4); }
    bool U64(uint64_t* v) { return Get(v, 8); }
    bool I32(int32_t* v) {
        uint32_t u = 0;
        if (!U32(&u)) return false;
        *v = static_cast<int32_t>(u);
        return true;
    }
    bool I64(int64_t* v) {
        uint64_t u = 0;
        if (!U64(&u)) return false;
        *v = static_cast<int64_t>(u);
        return true;
    }
    bool Text(std::string_view* text, size_t bound) {
        uint16_t size = 0;
        if (!U16(&size) || size > bound || data_.size() < size) return Fail();
        *text = data_.substr(0, size);
        data_.remove_prefix(size);
        return true;
    }
    bool Text(std::string* text, size_t bound) {
        std::string_view view;
        if (!Text(&view, bound)) return false;
        text->assign(view);
        return true;
    }
    // The rest of the body.
    std::string_view Rest() {
        std::string_view rest = data_;
        data_ = {};
        return rest;
    }
    bool AtEnd() const { return ok_ && data_.empty(); }
    bool Ok() const { return ok_; }

  private:
    template <typename T>
    bool Get(T* v, int bytes) {
        if (!ok_ || data_.size() < static_cast<size_t>(bytes)) return Fail();
        uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            value |= uint64_t{static_cast<unsigned char>(data_[i])} << (8 * i);
        }
        *v = static_cast<T>(value);
        data_.remove_prefix(static_cast<size_t>(bytes));
        return true;
    }
    bool Fail() {
        ok_ = false;
        return false;
    }
    std::string_view data_;
    bool ok_ = true;
};

}  // namespace sim::protocol
