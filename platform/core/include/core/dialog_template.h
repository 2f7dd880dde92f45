// Dialog templates, as a resource compiler writes them and as programs hand
// them to the dialog calls: a header, the menu, the window class, the
// caption, the font when the style asks for one, then the items, each on a
// four-byte boundary. Both the plain form and the extended one (version 1,
// signature 0xFFFF) are read. Built for the handheld and for the desktop's
// shim alike, so it names no type of either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace sim::dialogs {

constexpr uint32_t kSetFont = 0x40;  // the style bit that puts a font in the header

struct DialogTemplate {
    bool extended = false;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    uint16_t itemCount = 0;
    std::u16string caption;  // UTF-16 as stored
    size_t size = 0;         // bytes read: up to the caption's end, or the whole template
};

// How far to read: a caller that needs only the header's fields reads no
// byte past the caption, so a font the style names but the template lacks
// is never looked for.
enum class Extent { ToCaption, Whole };

// The dialog calls are given a template without its length: they read it
// as if it were this long, and only the bytes its fields reach are read.
constexpr size_t kLongestTemplate = size_t{1} << 20;

// False when a field runs past `bytes`.
bool ReadDialogTemplate(std::span<const uint8_t> bytes, Extent extent, DialogTemplate* out);

}  // namespace sim::dialogs
