// SHLoadImageFile: reads a JPEG, PNG or BMP file into a new bitmap. The
// format is told by the file's first bytes, whatever its name says.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "gdi/gdi_internal.h"
#include "image_decoders.h"

namespace sim::image {
namespace {

// Far more than any picture of kMaxSide pixels a side needs, even as BMP.
constexpr off_t kMaxFileSize = 256 << 20;

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return std::nullopt;
    struct stat st {};
    if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (st.st_size <= 0 || st.st_size > kMaxFileSize) return std::nullopt;

    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t got = read(file.get(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);  // a file that shrank while being read is decoded as found
    return bytes;
}

bool StartsWith(const std::vector<uint8_t>& bytes, const char* magic, size_t length) {
    return bytes.size() >= length && std::memcmp(bytes.data(), magic, length) == 0;
}

bool Decode(const std::vector<uint8_t>& bytes, Surface* out) {
    if (StartsWith(bytes, "\xFF\xD8\xFF", 3)) return DecodeJpeg(bytes.data(), bytes.size(), out);
    if (StartsWith(bytes, "\x89PNG\r\n\x1A\n", 8)) {
        return DecodePng(bytes.data(), bytes.size(), out);
    }
    if (StartsWith(bytes, "BM", 2)) return DecodeBmp(bytes.data(), bytes.size(), out);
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
