// The resource calls: finding, loading and sizing resources of the running
// executable, and loading its icons.
#include "kernel/resources.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "core/little_endian.h"
#include "kernel/process.h"

// The build links the compiled resources in as these two labels (see
// platform/resources.cmake). They are weak so that an executable without
// resources links too and sees an empty blob.
extern "C" {
extern const uint8_t sim_resource_blob[] __attribute__((weak));
extern const uint8_t sim_resource_blob_end[] __attribute__((weak));
}

namespace sim::res {
namespace {

constexpr DWORD kErrorResourceTypeNotFound = 1813;
constexpr DWORD kErrorResourceNameNotFound = 1814;
constexpr int kIconSide = 32;

struct GroupIconEntry {
    int width;
    int height;
    int bitCount;
    uint16_t iconId;
};

// Holds the parsed entries and the loaded icons. The methods do not take the mutex themselves:
// callers lock it first and keep it while they use references into the table, and since it is not
// recursive, nothing called under it may lock it again.
class ResourceTable {
  public:
    std::mutex mutex;

    const std::vector<ResourceEntry>& Entries() {
        if (!parsed_) {
            // A malformed blob counts as an empty one and is not parsed again, so later lookups
            // simply find no resource.
            entries_ = ParseResourceFile(Blob()).value_or(std::vector<ResourceEntry>{});
            parsed_ = true;
        }
        return entries_;
    }

    // Parsing waits for the next Entries() call. Both the icon cache and resource handles go by
    // entry index, which means something else in a new blob; hence the cache is cleared, and
    // handles found earlier must not be used again.
    void Replace(std::span<const uint8_t> blob) {
        testBlob_ = blob;
        parsed_ = false;
        iconsByGroup_.clear();  // loaded icons stay alive in icons_
    }

    HICON IconForGroup(size_t groupIndex) {
        auto found = iconsByGroup_.find(groupIndex);
        return found == iconsByGroup_.end() ? nullptr : found->second;
    }

    HICON AddIcon(size_t groupIndex, IconImage image) {
        // The handle is the image's own address. Each image has its own allocation so that the
        // address holds when the vector grows.
        auto& stored = icons_.emplace_back(std::make_unique<IconImage>(std::move(image)));
        HICON handle = reinterpret_cast<HICON>(stored.get());
        iconsByGroup_[groupIndex] = handle;
        return handle;
    }

    HICON AddLooseIcon(IconImage image) {
        auto& stored = icons_.emplace_back(std::make_unique<IconImage>(std::move(image)));
        return reinterpret_cast<HICON>(stored.get());
    }

    // A handle that matches no stored icon is ignored. Icons in the group cache are kept, since
    // LoadIconW would otherwise go on returning a handle to a freed image.
    void RemoveLooseIcon(HICON handle) {
        for (const auto& [group, icon] : iconsByGroup_) {
            if (icon == handle) return;  // the program's own resources stay
        }
        std::erase_if(icons_, [&](const auto& icon) {
            return reinterpret_cast<HICON>(icon.get()) == handle;
        });
    }

    // Compares addresses without following the handle, so a value that matches no stored icon
    // gives null instead of a bad read.
    const IconImage* Icon(HICON handle) const {
        for (const auto& icon : icons_) {
            if (reinterpret_cast<HICON>(icon.get()) == handle) return icon.get();
        }
        return nullptr;
    }

  private:
    std::span<const uint8_t> Blob() const { return testBlob_.empty() ? LinkedBlob() : testBlob_; }

    std::span<const uint8_t> testBlob_;
    bool parsed_ = false;
    std::vector<ResourceEntry> entries_;
    std::vector<std::unique_ptr<IconImage>> icons_;
    std::map<size_t, HICON> iconsByGroup_;
};

ResourceTable& Table() {
    static ResourceTable table;
    return table;
}

bool IsOwnModule(HMODULE module) {
    return module == nullptr || module == kernel::OwnInstance();
}

// Upper-cases ASCII and Latin-1 letters, such as 0xE9 to 0xC9. 0xF7 is the division sign, not a
// letter, and 0xFF is left out because its capital lies outside Latin-1.
char16_t FoldCase(char16_t c) {
    bool lowerAscii = c >= u'a' && c <= u'z';
    bool lowerLatin1 = c >= 0xE0 && c <= 0xFE && c != 0xF7;
    return lowerAscii || lowerLatin1 ? static_cast<char16_t>(c - 0x20) : c;
}

// A name as the caller gives it: an ordinal (MAKEINTRESOURCEW or "#123") or a
// string, which .res files keep in UTF-16 while WCHAR is 32 bits here.
ResourceId IdFromCaller(LPCWSTR name) {
    ResourceId id;
    // This test must come first: an ordinal is a small number in a pointer's place and cannot be
    // read as a string.
    if (IS_INTRESOURCE(name)) {
        id.ordinal = LOWORD(name);
        return id;
    }
    if (name[0] == L'#' && name[1] != 0) {
        uint32_t ordinal = 0;
        const WCHAR* digit = name + 1;
        // Stopping once the value passes 0xFFFF keeps it from overflowing: the largest it can
        // reach is 65535 * 10 + 9. Names such as "#70000" or "#12a" fail the check below and are
        // looked up as text.
        for (; *digit >= L'0' && *digit <= L'9' && ordinal <= 0xFFFF; ++digit) {
            ordinal = ordinal * 10 + (*digit - L'0');
        }
        if (*digit == 0 && ordinal <= 0xFFFF) {
            id.ordinal = static_cast<uint16_t>(ordinal);
            return id;
        }
    }
    for (const WCHAR* c = name; *c != 0; ++c) {
        auto point = static_cast<uint32_t>(*c);
        if (point >= 0x10000) {
            // Splits a character beyond 16 bits into a surrogate pair: 0x1F600 leaves 0xF600,
            // which gives 0xD83D and 0xDE00.
            point -= 0x10000;
            id.text.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
            id.text.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
        } else {
            id.text.push_back(FoldCase(static_cast<char16_t>(point)));
        }
    }
    return id;
}

// The order of arguments matters: only the stored text is folded here, as IdFromCaller has already
// folded the wanted one. An ordinal does not match a string, even one spelling the same number.
bool Matches(const ResourceId& stored, const ResourceId& wanted) {
    if (stored.IsOrdinal() || wanted.IsOrdinal()) {
        return stored.IsOrdinal() && wanted.IsOrdinal() && stored.ordinal == wanted.ordinal;
    }
    if (stored.text.size() != wanted.text.size()) return false;
    for (size_t i = 0; i < stored.text.size(); ++i) {
        if (FoldCase(stored.text[i]) != wanted.text[i]) return false;
    }
    return true;
}

// Resource handles are the entry's index plus one, so that none is null.
HRSRC HandleOfIndex(size_t index) {
    return reinterpret_cast<HRSRC>(index + 1);
}

// Null for a handle outside the table. The pointer leads into the table's entries, so use it only
// while the mutex is held.
const ResourceEntry* EntryOfHandle(HRSRC resource) {
    auto value = reinterpret_cast<uintptr_t>(resource);
    const auto& entries = Table().Entries();
    return value >= 1 && value <= entries.size() ? &entries[value - 1] : nullptr;
}

// Takes the first match in file order, whatever its language. On failure the last error tells a
// type that is absent altogether from a type that lacks this name; on success it is left alone.
std::optional<size_t> FindIndex(const ResourceId& name, const ResourceId& type) {
    const auto& entries = Table().Entries();
    bool typeSeen = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!Matches(entries[i].type, type)) continue;
        typeSeen = true;
        if (Matches(entries[i].name, name)) return i;
    }
    SetLastError(typeSeen ? kErrorResourceNameNotFound : kErrorResourceTypeNotFound);
    return std::nullopt;
}

// The entries of an RT_GROUP_ICON directory.
std::vector<GroupIconEntry> ParseGroupIcon(std::span<const uint8_t> data) {
    constexpr size_t kDirectorySize = 6;
    constexpr size_t kEntrySize = 14;
    std::vector<GroupIconEntry> group;
    if (data.size() < kDirectorySize || le::Load16(&data[2]) != 1) return group;
    size_t count = le::Load16(&data[4]);
    // The count is not relied on alone: with 3 entries declared in 34 bytes, two fit (6 + 2 * 14 =
    // 34) and the third, which would need 48, is dropped.
    for (size_t i = 0; i < count && kDirectorySize + (i + 1) * kEntrySize <= data.size(); ++i) {
        auto entry = data.subspan(kDirectorySize + i * kEntrySize, kEntrySize);
        // A side of 0 stands for 256.
        group.push_back({entry[0] ? entry[0] : 256, entry[1] ? entry[1] : 256,
                         le::Load16(&entry[6]), le::Load16(&entry[12])});
    }
    return group;
}

// The picture the shell would take for a standard icon: the one nearest to
// 32 x 32, and of those the one with the most colours.
std::optional<uint16_t> ChooseIcon(const std::vector<GroupIconEntry>& group) {
    const GroupIconEntry* best = nullptr;
    // The distance adds both sides' differences: 16 x 16 and 48 x 48 both score 32, so the colour
    // depth decides between them. On a full tie the earlier entry stays.
    auto distance = [](const GroupIconEntry& e) {
        return std::abs(e.width - kIconSide) + std::abs(e.height - kIconSide);
    };
    for (const auto& entry : group) {
        if (!best || distance(entry) < distance(*best) ||
            (distance(entry) == distance(*best) && entry.bitCount > best->bitCount)) {
            best = &entry;
        }
    }
    if (!best) return std::nullopt;
    return best->iconId;
}

// Goes from the group's directory to the chosen image's ordinal, then to the RT_ICON entry with
// that ordinal. The caller must hold the table's mutex. Only a success is cached; a failed load is
// tried afresh on the next call. An empty group or an undecodable image gives null without setting
// the last error.
HICON LoadIconLocked(LPCWSTR name) {
    auto groupIndex = FindIndex(IdFromCaller(name), IdFromCaller(RT_GROUP_ICON));
    if (!groupIndex) return nullptr;
    if (HICON cached = Table().IconForGroup(*groupIndex)) return cached;

    // The reference stays good across the second FindIndex, because the entries are parsed again
    // only after Replace, which needs the mutex held here.
    const auto& entries = Table().Entries();
    auto iconId = ChooseIcon(ParseGroupIcon(entries[*groupIndex].data));
    if (!iconId) return nullptr;
    auto iconIndex = FindIndex(IdFromCaller(MAKEINTRESOURCEW(*iconId)), IdFromCaller(RT_ICON));
    if (!iconIndex) return nullptr;
    auto image = DecodeIconImage(entries[*iconIndex].data);
    if (!image) return nullptr;
    return Table().AddIcon(*groupIndex, std::move(*image));
}

}  // namespace

std::span<const uint8_t> LinkedBlob() {
    if (sim_resource_blob == nullptr || sim_resource_blob_end == nullptr) return {};
    return {sim_resource_blob, sim_resource_blob_end};
}

void SetBlobForTesting(std::span<const uint8_t> blob) {
    std::lock_guard lock(Table().mutex);
    Table().Replace(blob);
}

HICON AddIcon(IconImage image) {
    std::lock_guard lock(Table().mutex);
    return Table().AddLooseIcon(std::move(image));
}

void RemoveIcon(HICON icon) {
    std::lock_guard lock(Table().mutex);
    Table().RemoveLooseIcon(icon);
}

// The returned pointer outlasts the lock, so the caller must not use it after RemoveIcon has freed
// that icon.
const IconImage* IconOfHandle(HICON icon) {
    std::lock_guard lock(Table().mutex);
    return Table().Icon(icon);
}

}  // namespace sim::res

using namespace sim::res;

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    if (!IsOwnModule(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (name == nullptr || type == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard lock(Table().mutex);
    auto index = FindIndex(IdFromCaller(name), IdFromCaller(type));
    return index ? HandleOfIndex(*index) : nullptr;
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    if (!IsOwnModule(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::lock_guard lock(Table().mutex);
    const ResourceEntry* entry = EntryOfHandle(resource);
    if (entry == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The data stays in the executable's read-only image, as on the device;
    // callers only read through the pointer.
    return const_cast<uint8_t*>(entry->data.data());
}

// LoadResource already returns the data's address, so there is nothing left to lock or convert.
LPVOID LockResource(HGLOBAL data) {
    return data;
}

DWORD SizeofResource(HMODULE module, HRSRC resource) {
    if (!IsOwnModule(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::lock_guard lock(Table().mutex);
    const ResourceEntry* entry = EntryOfHandle(resource);
    if (entry == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // The size is the entry's DataSize, without the padding that follows the data in the file.
    return static_cast<DWORD>(entry->data.size());
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
    if (!IsOwnModule(instance)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard lock(Table().mutex);
    return LoadIconLocked(name);
}
