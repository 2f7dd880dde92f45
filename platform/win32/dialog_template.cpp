// Dialogs from templates written for the handheld. Two of its style bits mean
// something else, or nothing, on the desktop:
// - WS_EX_CAPTIONOKBTN, the caption's OK button, which the desktop lacks;
// - DS_CONTROL on a dialog without a parent: the handheld keeps its caption
//   and system menu, while the desktop takes the dialog for one nested in
//   another and drops the system menu with the caption's close button.
// Such a template is copied with those bits cleared before the desktop reads
// it, so the caption's close button gives IDCANCEL as on any desktop dialog.
// A dialog without a parent is then fitted to the handheld's screen
// (dialog_fit.h).
#define CE_SHIM_IMPLEMENTATION
#include "ceplatform.h"

#include <cstring>
#include <optional>
#include <vector>

#include "dialog_fit.h"

namespace {

constexpr WORD kOrdinalMarker = 0xFFFF;
constexpr size_t kHeaderBytes = 18;      // style, extended style, item count, x, y, cx, cy
constexpr size_t kItemHeaderBytes = 18;  // style, extended style, x, y, cx, cy, id

// Walks a template's variable-length fields. Every field is a run of 16-bit
// words; items start on 32-bit boundaries.
class TemplateReader {
  public:
    explicit TemplateReader(const BYTE* start) : start_(start), at_(start) {}

    size_t Offset() const { return static_cast<size_t>(at_ - start_); }
    void Skip(size_t bytes) { at_ += bytes; }
    void AlignToDword() { at_ = start_ + ((Offset() + 3) & ~size_t{3}); }

    WORD Word() {
        WORD value;
        std::memcpy(&value, at_, sizeof value);
        at_ += sizeof value;
        return value;
    }

    void SkipString() {
        while (Word() != 0) {
        }
    }

    // A name or an ordinal: empty (one zero word), 0xFFFF and a number, or a
    // terminated string.
    void SkipNameOrOrdinal() {
        const WORD first = Word();
        if (first == kOrdinalMarker) {
            Word();
        } else if (first != 0) {
            SkipString();
        }
    }

  private:
    const BYTE* start_;
    const BYTE* at_;
};

// The size in bytes of a plain (not extended) dialog template with its items.
size_t PlainTemplateSize(const DLGTEMPLATE* dialog) {
    TemplateReader reader(reinterpret_cast<const BYTE*>(dialog));
    reader.Skip(kHeaderBytes);
    reader.SkipNameOrOrdinal();  // menu
    reader.SkipNameOrOrdinal();  // window class
    reader.SkipString();         // caption
    if (dialog->style & DS_SETFONT) {
        reader.Word();  // point size
        reader.SkipString();
    }
    for (WORD item = 0; item < dialog->cdit; ++item) {
        reader.AlignToDword();
        reader.Skip(kItemHeaderBytes);
        reader.SkipNameOrOrdinal();  // class
        reader.SkipNameOrOrdinal();  // text
        reader.Skip(reader.Word());  // creation data
    }
    return reader.Offset();
}

bool IsExtendedTemplate(const DLGTEMPLATE* dialog) {
    WORD words[2];
    std::memcpy(words, dialog, sizeof words);
    return words[0] == 1 && words[1] == kOrdinalMarker;
}

struct StyleChange {
    DWORD styleOff;
    DWORD extendedStyleOff;
};

StyleChange DesktopChange(const DLGTEMPLATE* dialog, HWND parent) {
    StyleChange change{0, 0};
    if (dialog->dwExtendedStyle & WS_EX_CAPTIONOKBTN) change.extendedStyleOff = WS_EX_CAPTIONOKBTN;
    if (!parent && (dialog->style & DS_CONTROL)) change.styleOff = DS_CONTROL;
    return change;
}

// A copy with the handheld's bits cleared, kept in 32-bit words for the
// alignment the dialog manager needs; nothing when the template can stay.
std::optional<std::vector<DWORD>> ForDesktop(const DLGTEMPLATE* dialog, HWND parent) {
    if (!dialog || IsExtendedTemplate(dialog)) return std::nullopt;
    const StyleChange change = DesktopChange(dialog, parent);
    if (change.styleOff == 0 && change.extendedStyleOff == 0) return std::nullopt;
    const size_t bytes = PlainTemplateSize(dialog);
    std::vector<DWORD> copy((bytes + 3) / 4);
    std::memcpy(copy.data(), dialog, bytes);
    auto* header = reinterpret_cast<DLGTEMPLATE*>(copy.data());
    header->style &= ~change.styleOff;
    header->dwExtendedStyle &= ~change.extendedStyleOff;
    return copy;
}

}  // namespace

extern "C" HWND WINAPI ShimCreateDialogIndirectParamW(HINSTANCE instance,
                                                      LPCDLGTEMPLATEW dialogTemplate, HWND parent,
                                                      DLGPROC dialogProc, LPARAM initParam) {
    // The dialog manager reads the template only during creation, so the copy
    // may go when the call returns.
    const auto copy = ForDesktop(dialogTemplate, parent);
    const auto* used = copy ? reinterpret_cast<LPCDLGTEMPLATEW>(copy->data()) : dialogTemplate;
    // A top-level dialog fills the handheld's screen; one inside another
    // window keeps its template's size.
    if (parent == nullptr)
        return ce_shim::CreateFittedDialog(instance, used, dialogProc, initParam);
    return CreateDialogIndirectParamW(instance, used, parent, dialogProc, initParam);
}
