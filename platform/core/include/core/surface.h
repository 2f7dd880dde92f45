// Pixel surfaces: the storage behind bitmaps, window client areas and the
// screen. Window surfaces and the screen are always RGB 5-6-5.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace sim {

enum class PixelFormat {
    Mono1,   // one byte a pixel, 0 or 1
    Rgb565,  // one uint16_t a pixel
    Rgb888,  // one uint32_t a pixel, 0x00RRGGBB
};

// Leaves new elements unset instead of clearing them, so that memory about to
// be written over whole is not written twice. An explicit value still fills.
// Its memory comes zeroed from calloc, which for a large block is the
// system's fresh memory as it is: no page of it is touched before it is used.
template <class T>
struct UnsetAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <class U>
    UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
        void* memory = std::calloc(n, sizeof(T));
        if (memory == nullptr) throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    void deallocate(T* p, size_t) noexcept { std::free(p); }
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using PixelBytes = std::vector<uint8_t, UnsetAllocator<uint8_t>>;

inline int BytesPerPixel(PixelFormat format) {
    return format == PixelFormat::Mono1 ? 1 : format == PixelFormat::Rgb565 ? 2 : 4;
}

struct Surface {
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::Rgb565;
    PixelBytes data;  // rows of `stride` bytes, top row first, unless borrowed

    Surface() = default;
    // A copy owns its pixels, wherever the original keeps them.
    Surface(const Surface& other)
        : width(other.width), height(other.height), format(other.format), data(other.data) {
        if (other.borrowed_ != nullptr)
            data.assign(other.borrowed_, other.borrowed_ + other.Size());
    }
    Surface& operator=(const Surface& other) {
        if (this != &other) *this = Surface(other);
        return *this;
    }
    Surface(Surface&& other) noexcept { *this = std::move(other); }
    Surface& operator=(Surface&& other) noexcept {
        width = other.width;
        height = other.height;
        format = other.format;
        data = std::move(other.data);
        borrowed_ = other.borrowed_;
        other.borrowed_ = nullptr;
        return *this;
    }

    int BytesPerPixel() const { return sim::BytesPerPixel(format); }
    size_t Stride() const { return static_cast<size_t>(width) * BytesPerPixel(); }
    size_t Size() const { return Stride() * height; }
    // Black pixels. Memory of its own that is large enough is cleared; new
    // memory comes zeroed, so that a page never drawn into is never touched.
    void Allocate(int w, int h, PixelFormat f) {
        Shape(w, h, f);
        if (data.capacity() >= Size()) {
            data.assign(Size(), 0);
            return;
        }
        PixelBytes fresh;
        fresh.resize(Size());
        data.swap(fresh);
    }
    // The same with the pixels' values left unset, for a surface whose
    // every pixel is written before it is read.
    void AllocateUnset(int w, int h, PixelFormat f) {
        Shape(w, h, f);
        data.clear();
        data.resize(Size());
    }
    // Moves the pixels into `memory`, which holds Size() bytes and outlives
    // their use, so that whatever else maps it sees every change as it is
    // drawn. Allocate takes them back.
    void Borrow(uint8_t* memory) {
        std::copy(Pixels(), Pixels() + Size(), memory);
        borrowed_ = memory;
        PixelBytes().swap(data);
    }
    bool Borrows(const uint8_t* memory) const { return borrowed_ == memory; }
    // Takes `memory`, which holds the new shape's Size() bytes and outlives
    // their use, as the pixels just as they are there.
    void BorrowAsFound(int w, int h, PixelFormat f, uint8_t* memory) {
        Shape(w, h, f);
        PixelBytes().swap(data);
        borrowed_ = memory;
    }

    uint8_t* Pixels() { return borrowed_ != nullptr ? borrowed_ : data.data(); }
    const uint8_t* Pixels() const { return borrowed_ != nullptr ? borrowed_ : data.data(); }
    uint8_t* RowBytes(int y) { return Pixels() + Stride() * y; }
    const uint8_t* RowBytes(int y) const { return Pixels() + Stride() * y; }
    uint16_t* Row565(int y) { return reinterpret_cast<uint16_t*>(RowBytes(y)); }
    const uint16_t* Row565(int y) const { return reinterpret_cast<const uint16_t*>(RowBytes(y)); }
    uint32_t* Row888(int y) { return reinterpret_cast<uint32_t*>(RowBytes(y)); }
    const uint32_t* Row888(int y) const { return reinterpret_cast<const uint32_t*>(RowBytes(y)); }

  private:
    void Shape(int w, int h, PixelFormat f) {
        width = w < 0 ? 0 : w;
        height = h < 0 ? 0 : h;
        format = f;
        borrowed_ = nullptr;
    }

    uint8_t* borrowed_ = nullptr;
};

// COLORREF is 0x00BBGGRR; the 888 surfaces hold 0x00RRGGBB.
inline uint32_t ColorRefToRgb(uint32_t c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
inline uint16_t RgbTo565(uint32_t rgb) {
    return static_cast<uint16_t>(((rgb >> 8) & 0xF800) | ((rgb >> 5) & 0x07E0) |
                                 ((rgb >> 3) & 0x001F));
}
inline uint32_t Rgb565ToRgb(uint16_t p) {
    uint32_t r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
    return (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
}

}  // namespace sim
