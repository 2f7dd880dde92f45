// SHLoadImageFile: reads a JPEG, PNG or BMP file into a new bitmap. The
// format is told by the file's first bytes, whatever its name says.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/files.h"
#include "core/text.h"
#include "gdi/gdi_internal.h"
#include "image_decoders.h"

namespace sim::image {
namespace {

// Far more than any picture the decoders take needs, even as BMP.
constexpr size_t kMaxFileSize = 256 << 20;

std::optional<std::string> ReadWholeFile(const std::string& path) {
    UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.Valid()) return std::nullopt;
    struct stat st {};
    if (fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string bytes;
    if (files::ReadWhole(file.Get(), kMaxFileSize, &bytes) != 0) return std::nullopt;
    return bytes;
}

bool Decode(std::string_view bytes, Surface* out) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (bytes.starts_with("\xFF\xD8\xFF")) return DecodeJpeg(data, bytes.size(), out);
    if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return DecodePng(data, bytes.size(), out);
    if (bytes.starts_with("BM")) return DecodeBmp(data, bytes.size(), out);
    return false;
}

}  // namespace
}  // namespace sim::image

HBITMAP SHLoadImageFile(LPCWSTR path) {
    if (path == nullptr) return nullptr;
    auto bytes = sim::image::ReadWholeFile(sim::ToUtf8(path));
    if (!bytes) return nullptr;
    sim::Surface picture;
    if (!sim::image::Decode(*bytes, &picture)) return nullptr;
    return sim::gdi::CreateBitmapFromSurface(std::move(picture));
}
