#include "core/dialog_template.h"

#include "core/little_endian.h"

namespace sim::dialogs {
namespace {

constexpr uint16_t kOrdinalMarker = 0xFFFF;

// A zero-terminated run of UTF-16 units.
bool ReadString(le::Reader& in, std::u16string* text) {
    for (uint16_t unit = 0;;) {
        if (!in.U16(&unit)) return false;
        if (unit == 0) return true;
        if (text) text->push_back(static_cast<char16_t>(unit));
    }
}

// A menu, a class or an item's text: none (one zero unit), 0xFFFF and an
// ordinal, or a string.
bool SkipNameOrOrdinal(le::Reader& in) {
    uint16_t first = 0;
    if (!in.U16(&first)) return false;
    if (first == 0) return true;
    if (first == kOrdinalMarker) return in.U16(&first);
    return ReadString(in, nullptr);
}

bool SkipItem(le::Reader& in, bool extended) {
    // Help id, extended style, style, x, y, cx, cy, a 32-bit id; or style,
    // extended style, x, y, cx, cy, a 16-bit id.
    uint16_t extra = 0;
    return in.Align(4) && in.Skip(extended ? 24 : 18) && SkipNameOrOrdinal(in) &&
           SkipNameOrOrdinal(in) && in.U16(&extra) && in.Skip(extra);
}

}  // namespace

bool ReadDialogTemplate(std::span<const uint8_t> bytes, Extent extent, DialogTemplate* out) {
    le::Reader in(bytes.data(), bytes.size());
    uint16_t version = 0, signature = 0;
    if (!in.U16(&version) || !in.U16(&signature)) return false;
    out->extended = version == 1 && signature == kOrdinalMarker;
    if (out->extended) {
        uint32_t helpId = 0;
        if (!in.U32(&helpId) || !in.U32(&out->exStyle) || !in.U32(&out->style)) return false;
    } else {
        out->style = uint32_t{version} | (uint32_t{signature} << 16);
        if (!in.U32(&out->exStyle)) return false;
    }
    out->caption.clear();
    if (!in.U16(&out->itemCount) || !in.Skip(4 * 2) ||  // x, y, cx, cy
        !SkipNameOrOrdinal(in) || !SkipNameOrOrdinal(in) || !ReadString(in, &out->caption)) {
        return false;
    }
    out->size = in.Position();
    if (extent == Extent::ToCaption) return true;
    if (out->style & kSetFont) {
        // The point size, then weight, italic and character set in the
        // extended form, then the face.
        if (!in.Skip(out->extended ? 6 : 2) || !ReadString(in, nullptr)) return false;
    }
    for (uint16_t i = 0; i < out->itemCount; ++i) {
        if (!SkipItem(in, out->extended)) return false;
    }
    out->size = in.Position();
    return true;
}

}  // namespace sim::dialogs
