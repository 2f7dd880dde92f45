// Little-endian fields, the byte order of every format the device reads or
// writes: its own files and messages, bitmaps, resources and templates.
// Loads and stores work in place on bytes known to be there; the reader
// checks each field against what is left and, once one is missing, fails
// every later read too, so a caller may read a whole record and test once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace sim::le {

template <typename T>
inline T Load(const void* at) {
    static_assert(std::is_integral_v<T>);
    using U = std::make_unsigned_t<T>;
    const auto* p = static_cast<const unsigned char*>(at);
    U value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<U>(U{p[i]} << (8 * i));
    return static_cast<T>(value);
}
inline uint16_t Load16(const void* at) {
    return Load<uint16_t>(at);
}
inline uint32_t Load32(const void* at) {
    return Load<uint32_t>(at);
}
inline uint64_t Load64(const void* at) {
    return Load<uint64_t>(at);
}

template <typename T>
inline void Store(void* at, T value) {
    static_assert(std::is_integral_v<T>);
    auto u = static_cast<std::make_unsigned_t<T>>(value);
    auto* p = static_cast<unsigned char*>(at);
    for (size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<unsigned char>(u >> (8 * i));
}

// Appends fields to a string.
class Writer {
  public:
    explicit Writer(std::string* out) : out_(out) {}
    void U8(uint8_t v) { out_->push_back(static_cast<char>(v)); }
    void U16(uint16_t v) { Put(v); }
    void U32(uint32_t v) { Put(v); }
    void U64(uint64_t v) { Put(v); }
    void I16(int16_t v) { Put(v); }
    void I32(int32_t v) { Put(v); }
    void I64(int64_t v) { Put(v); }
    void Raw(std::string_view bytes) { out_->append(bytes); }
    void Raw(std::span<const uint8_t> bytes) {
        out_->append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    size_t Size() const { return out_->size(); }

  private:
    template <typename T>
    void Put(T v) {
        char bytes[sizeof(T)];
        Store(bytes, v);
        out_->append(bytes, sizeof(T));
    }
    std::string* out_;
};

// Reads fields off the front of a span of bytes.
class Reader {
  public:
    explicit Reader(std::string_view data) : data_(data) {}
    Reader(const void* data, size_t size)
        : data_(static_cast<const char*>(data), data ? size : 0) {}

    bool U8(uint8_t* v) { return Get(v); }
    bool U16(uint16_t* v) { return Get(v); }
    bool U32(uint32_t* v) { return Get(v); }
    bool U64(uint64_t* v) { return Get(v); }
    bool I16(int16_t* v) { return Get(v); }
    bool I32(int32_t* v) { return Get(v); }
    bool I64(int64_t* v) { return Get(v); }
    // The next `size` bytes, in place.
    bool Bytes(size_t size, std::string_view* bytes) {
        if (!ok_ || Remaining() < size) return Fail();
        *bytes = data_.substr(pos_, size);
        pos_ += size;
        return true;
    }
    bool Skip(size_t size) {
        if (!ok_ || Remaining() < size) return Fail();
        pos_ += size;
        return true;
    }
    // Skips to the next multiple of `alignment` from the start.
    bool Align(size_t alignment) {
        size_t over = pos_ % alignment;
        return over == 0 || Skip(alignment - over);
    }
    // Everything left.
    std::string_view Rest() {
        std::string_view rest = ok_ ? data_.substr(pos_) : std::string_view{};
        pos_ = data_.size();
        return rest;
    }
    // Marks the data as malformed: for a caller whose own check of a field
    // failed.
    bool Fail() {
        ok_ = false;
        return false;
    }

    size_t Position() const { return pos_; }
    size_t Remaining() const { return data_.size() - pos_; }
    bool AtEnd() const { return ok_ && pos_ == data_.size(); }
    bool Ok() const { return ok_; }

  private:
    template <typename T>
    bool Get(T* v) {
        if (!ok_ || Remaining() < sizeof(T)) return Fail();
        *v = Load<T>(data_.data() + pos_);
        pos_ += sizeof(T);
        return true;
    }
    std::string_view data_;
    size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace sim::le
