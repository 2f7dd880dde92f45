// Reading the .res format: a sequence of entries, each a header followed by
// its data, both padded to four bytes.
//
//   DWORD DataSize, HeaderSize
//   TYPE, NAME          each 0xFFFF + a 16-bit ordinal, or a NUL-terminated
//                       UTF-16 string; padded to four bytes after NAME
//   DWORD DataVersion
//   WORD  MemoryFlags, LanguageId
//   DWORD Version, Characteristics
#include <algorithm>
#include <cstring>

#include "kernel/resources.h"

namespace sim::res {
namespace {

constexpr size_t kFixedHeaderSize = 8;      // DataSize and HeaderSize
constexpr size_t kTrailingHeaderSize = 16;  // DataVersion .. Characteristics
constexpr size_t kMinimumHeaderSize = kFixedHeaderSize + 4 + 4 + kTrailingHeaderSize;

size_t AlignUp4(size_t n) {
    return (n + 3) & ~size_t{3};
}

// Bounds-checked little-endian reads from one entry's header.
class HeaderReader {
  public:
    explicit HeaderReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    std::optional<uint16_t> Word() {
        if (offset_ + 2 > bytes_.size()) return std::nullopt;
        uint16_t value = static_cast<uint16_t>(bytes_[offset_] | (bytes_[offset_ + 1] << 8));
        offset_ += 2;
        return value;
    }

    std::optional<ResourceId> Id() {
        auto first = Word();
        if (!first) return std::nullopt;
        ResourceId id;
        if (*first == 0xFFFF) {
            auto ordinal = Word();
            if (!ordinal) return std::nullopt;
            id.ordinal = *ordinal;
            return id;
        }
        for (std::optional<uint16_t> unit = first;; unit = Word()) {
            if (!unit) return std::nullopt;
            if (*unit == 0) return id;
            id.text.push_back(static_cast<char16_t>(*unit));
        }
    }

    size_t Offset() const { return offset_; }
    void Seek(size_t offset) { offset_ = offset; }

  private:
    std::span<const uint8_t> bytes_;
    size_t offset_ = 0;
};

uint32_t ReadDword(std::span<const uint8_t> bytes, size_t at) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, sizeof value);  // the host is little-endian
    return value;
}

bool IsLeadingEmptyEntry(const ResourceEntry& entry) {
    return entry.type.IsOrdinal() && entry.type.ordinal == 0 && entry.name.IsOrdinal() &&
           entry.name.ordinal == 0 && entry.data.empty();
}

}  // namespace

std::optional<std::vector<ResourceEntry>> ParseResourceFile(std::span<const uint8_t> blob) {
    std::vector<ResourceEntry> entries;
    size_t at = 0;
    while (at < blob.size()) {
        if (blob.size() - at < kMinimumHeaderSize) return std::nullopt;
        uint32_t dataSize = ReadDword(blob, at);
        uint32_t headerSize = ReadDword(blob, at + 4);
        if (headerSize < kMinimumHeaderSize || headerSize > blob.size() - at) return std::nullopt;
        if (dataSize > blob.size() - at - headerSize) return std::nullopt;

        HeaderReader header(blob.subspan(at, headerSize));
        header.Seek(kFixedHeaderSize);
        auto type = header.Id();
        if (!type) return std::nullopt;
        auto name = header.Id();
        if (!name) return std::nullopt;
        size_t trailer = AlignUp4(header.Offset()) + 4;  // skip DataVersion
        if (trailer + 4 > headerSize) return std::nullopt;
        header.Seek(trailer + 2);  // skip MemoryFlags
        uint16_t language = header.Word().value_or(0);

        ResourceEntry entry{std::move(*type), std::move(*name), language,
                            blob.subspan(at + headerSize, dataSize)};
        if (!IsLeadingEmptyEntry(entry)) entries.push_back(std::move(entry));
        // The padding after the last entry's data may be missing.
        at = std::min(blob.size(), AlignUp4(at + headerSize + dataSize));
    }
    return entries;
}

}  // namespace sim::res
