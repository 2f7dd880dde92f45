// Creating, selecting and freeing DCs and bitmaps, and the DCs' colours.
#include <cstring>

#include "gdi/gdi_internal.h"
#include "objects.h"

namespace sim::gdi {
namespace {

// SwapColour's answer for a bad handle. It cannot be mistaken for a previous colour, because
// stored colours have their top byte cleared.
constexpr COLORREF kInvalidColour = 0xFFFFFFFF;
// Far beyond any screen of the device; refusing it keeps a wild size from
// exhausting memory.
constexpr int kMaxSide = 8192;

// Zero passes: the two calls that create bitmaps by size answer it with the stock bitmap, and
// CreateBitmapFromSurface refuses it beforehand.
bool SizeAllowed(int width, int height) {
    return width >= 0 && height >= 0 && width <= kMaxSide && height <= kMaxSide;
}

HBITMAP NewBlackBitmap(int width, int height, PixelFormat format) {
    Surface surface;
    surface.Allocate(width, height, format);
    return InsertBitmap(std::move(surface));
}

// Rows of caller-supplied bits are padded to a multiple of 16 bits.
size_t SourceStride(int width, int bitsPerPixel) {
    // 17 monochrome pixels take (17 + 15) / 16 * 2 = 4 bytes. At 16 and 32 bits the rounding adds
    // nothing: 3 pixels take 6 and 12 bytes.
    return (static_cast<size_t>(width) * bitsPerPixel + 15) / 16 * 2;
}

void UnpackMono(Surface& surface, const uint8_t* bits) {
    size_t stride = SourceStride(surface.width, 1);
    for (int y = 0; y < surface.height; ++y) {
        const uint8_t* in = bits + stride * y;
        uint8_t* out = surface.RowBytes(y);
        // The leftmost pixel is the highest bit of its byte, so x = 10 reads bit 5 of in[1]. The
        // surface holds one byte per monochrome pixel, 0 or 1.
        for (int x = 0; x < surface.width; ++x) out[x] = (in[x / 8] >> (7 - x % 8)) & 1;
    }
}

void UnpackColour(Surface& surface, const uint8_t* bits, int bitsPerPixel) {
    size_t stride = SourceStride(surface.width, bitsPerPixel);
    for (int y = 0; y < surface.height; ++y) {
        std::memcpy(surface.RowBytes(y), bits + stride * y, surface.Stride());
    }
    if (surface.format == PixelFormat::Rgb888) {
        for (int y = 0; y < surface.height; ++y) {
            // The top byte carries no colour and callers may leave anything in it: 0xFF102030 is
            // kept as 0x00102030.
            uint32_t* row = surface.Row888(y);
            for (int x = 0; x < surface.width; ++x) row[x] &= 0x00FFFFFF;
        }
    }
}

// Shared by SetBkColor and SetTextColor, which pass the field to exchange. The read and the write
// happen under one lock, so the returned colour is exactly the one replaced.
COLORREF SwapColour(HDC handle, COLORREF colour, COLORREF Dc::*which) {
    auto lock = LockObjects();
    Dc* dc = FindDc(handle);
    if (dc == nullptr) return kInvalidColour;
    COLORREF previous = dc->*which;
    dc->*which = colour & 0x00FFFFFF;
    return previous;
}

}  // namespace

HDC CreateSurfaceDC(Surface* target, ChangeListener listener) {
    if (target == nullptr) return nullptr;
    auto lock = LockObjects();
    Dc dc;
    // A non-null external is what makes this a surface DC. Only the pointer is kept, so the target
    // has to outlive the DC.
    dc.external = target;
    dc.changed = listener;
    return InsertDc(std::move(dc));
}

void DestroySurfaceDC(HDC handle) {
    auto lock = LockObjects();
    Dc* dc = FindDc(handle);
    // A memory DC is left alone here; it must go through DeleteDC, which also releases its
    // selected bitmap.
    if (dc != nullptr && dc->IsSurfaceDc()) EraseDc(handle);
}

Surface* BitmapSurface(HBITMAP handle) {
    auto lock = LockObjects();
    Bitmap* bitmap = FindBitmap(handle);
    if (bitmap == nullptr) return nullptr;
    ++bitmap->version;  // the caller may write through the pointer
    return &bitmap->surface;
}

HBITMAP CreateBitmapFromSurface(Surface surface) {
    // Rows are addressed by stride and height, so a buffer of any other size would let later
    // drawing run past its end.
    bool consistent = surface.width > 0 && surface.height > 0 &&
                      surface.data.size() == surface.Stride() * surface.height;
    if (!consistent || !SizeAllowed(surface.width, surface.height)) return nullptr;
    auto lock = LockObjects();
    return InsertBitmap(std::move(surface));
}

LiveObjects CountLiveObjects() {
    auto lock = LockObjects();
    return LiveObjects{LiveDcCount(), LiveBitmapCount()};
}

}  // namespace sim::gdi

using namespace sim;
using namespace sim::gdi;

HDC CreateCompatibleDC(HDC model) {
    auto lock = LockObjects();
    // No model means the screen; a model that is not a DC is refused.
    if (model != nullptr && FindDc(model) == nullptr) return nullptr;
    Dc dc;
    // Until another bitmap is selected, the DC draws into this single monochrome pixel.
    dc.selected = StockBitmap();
    return InsertDc(std::move(dc));
}

HBITMAP CreateCompatibleBitmap(HDC model, int width, int height) {
    auto lock = LockObjects();
    Surface* target = TargetOf(model);
    if (target == nullptr || !SizeAllowed(width, height)) return nullptr;
    // The caller still gets a handle that can be selected and passed to DeleteObject, which
    // reports success without freeing it.
    if (width == 0 || height == 0) return StockBitmap();
    // The format follows what the model draws into now. A fresh memory DC holds the stock bitmap,
    // so using it as the model gives a monochrome bitmap, not one in the screen's format.
    return NewBlackBitmap(width, height, target->format);
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    if (planes != 1 || !SizeAllowed(width, height)) return nullptr;
    PixelFormat format;
    switch (bitsPerPixel) {
        case 1:
            format = PixelFormat::Mono1;
            break;
        case 16:
            format = PixelFormat::Rgb565;
            break;
        case 32:
            format = PixelFormat::Rgb888;
            break;
        default:
            return nullptr;
    }
    auto lock = LockObjects();
    if (width == 0 || height == 0) return StockBitmap();
    Surface surface;
    surface.Allocate(width, height, format);
    if (bits != nullptr) {
        auto* in = static_cast<const uint8_t*>(bits);
        if (format == PixelFormat::Mono1) {
            UnpackMono(surface, in);
        } else {
            UnpackColour(surface, in, static_cast<int>(bitsPerPixel));
        }
    }
    return InsertBitmap(std::move(surface));
}

HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
    auto lock = LockObjects();
    Dc* dc = FindDc(handle);
    auto wanted = static_cast<HBITMAP>(object);
    Bitmap* bitmap = FindBitmap(wanted);
    // Only memory DCs take bitmaps; a window's DC draws into the window.
    if (dc == nullptr || dc->IsSurfaceDc() || bitmap == nullptr) return nullptr;
    // Must come before the next test, which would refuse a bitmap that this very DC already holds.
    if (wanted == dc->selected) return wanted;
    // An ordinary bitmap belongs to one memory DC at a time; it has to be selected out of the
    // first before another can take it.
    if (!bitmap->stock && bitmap->selectedInto != nullptr) return nullptr;

    HBITMAP previous = dc->selected;
    // Clearing the old bitmap's link lets it be deleted or selected elsewhere. The stock bitmap
    // has no link to clear, as many DCs may hold it at once.
    if (Bitmap* old = FindBitmap(previous); old != nullptr && !old->stock) {
        old->selectedInto = nullptr;
    }
    if (!bitmap->stock) bitmap->selectedInto = handle;
    dc->selected = wanted;
    return previous;
}

BOOL DeleteDC(HDC handle) {
    auto lock = LockObjects();
    Dc* dc = FindDc(handle);
    // Surface DCs belong to the window or screen that handed them out.
    if (dc == nullptr || dc->IsSurfaceDc()) return FALSE;
    // Without this the bitmap would keep naming a DC that is gone, and both DeleteObject and
    // SelectObject would refuse it from then on.
    if (Bitmap* bitmap = FindBitmap(dc->selected); bitmap != nullptr && !bitmap->stock) {
        bitmap->selectedInto = nullptr;
    }
    EraseDc(handle);
    return TRUE;
}

BOOL DeleteObject(HGDIOBJ object) {
    auto lock = LockObjects();
    auto handle = static_cast<HBITMAP>(object);
    Bitmap* bitmap = FindBitmap(handle);
    // A DC keeps only its bitmap's handle, so freeing a selected bitmap would leave that DC with
    // no surface to draw into.
    if (bitmap == nullptr || bitmap->selectedInto != nullptr) return FALSE;
    if (bitmap->stock) return TRUE;  // stock objects outlive every request to free them
    EraseBitmap(handle);
    return TRUE;
}

// Block copies read this colour from the destination DC for the 1 pixels of a monochrome source,
// and from the source DC as the key when a colour source becomes monochrome.
COLORREF SetBkColor(HDC dc, COLORREF colour) {
    return SwapColour(dc, colour, &Dc::background);
}

// Block copies from monochrome to colour give the 0 pixels the destination DC's text colour.
COLORREF SetTextColor(HDC dc, COLORREF colour) {
    return SwapColour(dc, colour, &Dc::text);
}
