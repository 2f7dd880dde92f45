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
#include "core/little_endian.h"
#include "kernel/resources.h"

namespace sim::res {
namespace {

constexpr size_t kFixedHeaderSize = 8;      // DataSize and HeaderSize
constexpr size_t kTrailingHeaderSize = 16;  // DataVersion .. Characteristics
constexpr size_t kMinimumHeaderSize = kFixedHeaderSize + 4 + 4 + kTrailingHeaderSize;

size_t AlignUp4(size_t n) {
    return (n + 3) & ~size_t{3};
}

// A type or a name: 0xFFFF and an ordinal, or UTF-16 units up to a NUL.
bool ReadId(le::Reader* in, ResourceId* id) {
    uint16_t unit = 0;
    if (!in->U16(&unit)) return false;
    if (unit == 0xFFFF) return in->U16(&id->ordinal);
    while (unit != 0) {
        id->text.push_back(static_cast<char16_t>(unit));
        if (!in->U16(&unit)) return false;
    }
    return true;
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
        uint32_t dataSize = le::Load32(&blob[at]);
        uint32_t headerSize = le::Load32(&blob[at + 4]);
        if (headerSize < kMinimumHeaderSize || headerSize > blob.size() - at) return std::nullopt;
        if (dataSize > blob.size() - at - headerSize) return std::nullopt;

        le::Reader header(blob.data() + at, headerSize);
        ResourceEntry entry;
        // After the name: padding to four bytes, DataVersion, MemoryFlags.
        if (!header.Skip(kFixedHeaderSize) || !ReadId(&header, &entry.type) ||
            !ReadId(&header, &entry.name) || !header.Align(4) || !header.Skip(4 + 2) ||
            !header.U16(&entry.language)) {
            return std::nullopt;
        }
        entry.data = blob.subspan(at + headerSize, dataSize);
        if (!IsLeadingEmptyEntry(entry)) entries.push_back(std::move(entry));
        // The padding after the last entry's data may be missing.
        at = std::min(blob.size(), AlignUp4(at + headerSize + dataSize));
    }
    return entries;
}

}  // namespace sim::res
