// The handheld shell's image loader, over the desktop's own codecs (the GDI+
// flat interface). The few entry points used are declared here; the import
// library comes with the toolchain.
#define CE_SHIM_IMPLEMENTATION
#include "ceplatform.h"

#include "core/screen_size.h"

namespace {

// A picture may be as wide and as high as the largest screen.
constexpr UINT kLargestSide = sim::device::kMaxScreenSide;
constexpr int kGdipOk = 0;
constexpr DWORD kOpaqueBlack = 0xFF000000;

}  // namespace

extern "C" {

struct GdipImage;

struct GdipStartupInput {
    UINT32 version;
    void* debugEventCallback;
    BOOL suppressBackgroundThread;
    BOOL suppressExternalCodecs;
};

int WINAPI GdiplusStartup(ULONG_PTR* token, const GdipStartupInput* input, void* output);
int WINAPI GdipCreateBitmapFromFile(const WCHAR* path, GdipImage** bitmap);
int WINAPI GdipGetImageWidth(GdipImage* image, UINT* width);
int WINAPI GdipGetImageHeight(GdipImage* image, UINT* height);
int WINAPI GdipCreateHBITMAPFromBitmap(GdipImage* bitmap, HBITMAP* result, DWORD background);
int WINAPI GdipDisposeImage(GdipImage* image);

}  // extern "C"

namespace {

// GDI+ is started once, on first use, and stays up for the life of the
// process, as the handheld's loader does: the program keeps its bitmaps until
// it ends.
bool CodecsReady() {
    static const bool ready = [] {
        ULONG_PTR token = 0;
        const GdipStartupInput input{1, nullptr, FALSE, FALSE};
        return GdiplusStartup(&token, &input, nullptr) == kGdipOk;
    }();
    return ready;
}

// The codecs hand out a 32-bit bitmap whose unused fourth byte holds an
// opaque alpha (any transparency is already blended onto the background).
// GDI treats that byte as unused, but not every implementation leaves it out
// when it compares colours, as a colour-to-monochrome copy does to find the
// transparent colour; so the byte is cleared, and the bitmap is plain RGB as
// the handheld's loader gives it.
void ClearAlphaBytes(HBITMAP bitmap) {
    DIBSECTION section{};
    if (GetObjectW(bitmap, sizeof section, &section) != sizeof section) return;
    if (section.dsBm.bmBitsPixel != 32 || !section.dsBm.bmBits) return;
    GdiFlush();
    auto* pixel = static_cast<DWORD*>(section.dsBm.bmBits);
    const size_t count = static_cast<size_t>(section.dsBm.bmWidthBytes / 4) *
                         static_cast<size_t>(section.dsBm.bmHeight);
    for (size_t i = 0; i < count; ++i) pixel[i] &= 0x00FFFFFF;
}

class DecodedImage {
  public:
    explicit DecodedImage(LPCWSTR path) {
        if (GdipCreateBitmapFromFile(path, &image_) != kGdipOk) image_ = nullptr;
    }
    ~DecodedImage() {
        if (image_) GdipDisposeImage(image_);
    }
    DecodedImage(const DecodedImage&) = delete;
    DecodedImage& operator=(const DecodedImage&) = delete;

    bool SizeIsSensible() const {
        UINT width = 0;
        UINT height = 0;
        if (GdipGetImageWidth(image_, &width) != kGdipOk ||
            GdipGetImageHeight(image_, &height) != kGdipOk) {
            return false;
        }
        return width > 0 && height > 0 && width <= kLargestSide && height <= kLargestSide;
    }

    HBITMAP ToBitmap() const {
        if (!image_ || !SizeIsSensible()) return nullptr;
        HBITMAP bitmap = nullptr;
        if (GdipCreateHBITMAPFromBitmap(image_, &bitmap, kOpaqueBlack) != kGdipOk) return nullptr;
        ClearAlphaBytes(bitmap);
        return bitmap;
    }

  private:
    GdipImage* image_ = nullptr;
};

}  // namespace

extern "C" HBITMAP WINAPI SHLoadImageFile(LPCWSTR path) {
    if (!path || !*path || !CodecsReady()) return nullptr;
    return DecodedImage(path).ToBitmap();
}
