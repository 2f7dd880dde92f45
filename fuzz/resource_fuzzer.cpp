// The resource reader: a .res image as the program's executable would carry
// it, every entry looked up as FindResourceW does, every icon image decoded
// and every dialog template read. (LoadIconW keeps each icon it loads for the
// life of the process, so it is left out here: a long run would only fill
// memory.)
#include <cstdlib>
#include <span>

#include "ceplatform.h"
#include "core/dialog_template.h"
#include "kernel/resources.h"

namespace {

constexpr uint16_t kIconType = 3;    // RT_ICON
constexpr uint16_t kDialogType = 5;  // RT_DIALOG

void CheckIcon(std::span<const uint8_t> data) {
    auto icon = sim::res::DecodeIconImage(data);
    if (!icon) return;
    size_t pixels = static_cast<size_t>(icon->width) * static_cast<size_t>(icon->height);
    if (icon->width <= 0 || icon->height <= 0 || icon->argb.size() != pixels) std::abort();
}

void CheckDialog(std::span<const uint8_t> data) {
    sim::dialogs::DialogTemplate read;
    for (auto extent : {sim::dialogs::Extent::ToCaption, sim::dialogs::Extent::Whole}) {
        if (sim::dialogs::ReadDialogTemplate(data, extent, &read) && read.size > data.size()) {
            std::abort();
        }
    }
}

void LookUp(const sim::res::ResourceEntry& entry) {
    // Ordinal 0 cannot be asked for: MAKEINTRESOURCEW(0) is a null name.
    if (!entry.type.IsOrdinal() || !entry.name.IsOrdinal()) return;
    if (entry.type.ordinal == 0 || entry.name.ordinal == 0) return;
    LPCWSTR name = MAKEINTRESOURCEW(entry.name.ordinal);
    HRSRC found = FindResourceW(nullptr, name, MAKEINTRESOURCEW(entry.type.ordinal));
    if (found == nullptr) std::abort();  // the entry is there
    const void* bytes = LockResource(LoadResource(nullptr, found));
    DWORD size = SizeofResource(nullptr, found);
    if (size != 0 && bytes == nullptr) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> blob(data, size);
    auto entries = sim::res::ParseResourceFile(blob);
    if (!entries) return 0;
    sim::res::SetBlobForTesting(blob);
    for (const auto& entry : *entries) {
        if (entry.data.data() < blob.data() ||
            entry.data.data() + entry.data.size() > blob.data() + blob.size()) {
            std::abort();
        }
        LookUp(entry);
        if (entry.type.IsOrdinal() && entry.type.ordinal == kIconType) CheckIcon(entry.data);
        if (entry.type.IsOrdinal() && entry.type.ordinal == kDialogType) CheckDialog(entry.data);
    }
    sim::res::SetBlobForTesting({});
    return 0;
}
