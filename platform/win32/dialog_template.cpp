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

#include "core/dialog_template.h"
#include "dialog_fit.h"

namespace {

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
    sim::dialogs::DialogTemplate read;
    if (!dialog ||
        !sim::dialogs::ReadDialogTemplate(
            {reinterpret_cast<const uint8_t*>(dialog), sim::dialogs::kLongestTemplate},
            sim::dialogs::Extent::Whole, &read) ||
        read.extended) {
        return std::nullopt;
    }
    const StyleChange change = DesktopChange(dialog, parent);
    if (change.styleOff == 0 && change.extendedStyleOff == 0) return std::nullopt;
    std::vector<DWORD> copy((read.size + 3) / 4);
    std::memcpy(copy.data(), dialog, read.size);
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
