// Message boxes: modal windows the device draws itself, worked by the stylus,
// `mirelo-device dismiss` or Escape.
#include <algorithm>
#include <map>

#include "display/display.h"
#include "display/draw.h"
#include "display/font.h"
#include "kernel/process.h"
#include "message_loop.h"
#include "modal.h"
#include "screen_client.h"
#include "user_internal.h"

namespace sim::user {
namespace {

using display::Scaled;
namespace colour = display::colour;

// One record per open box, keyed by window handle. It keeps the text and flags because
// RelayoutBoxes lays the box out again from them, and `done` is what the waiting MessageBoxW call
// watches.
struct BoxRecord {
    std::wstring text;
    UINT flags = 0;
    RECT okButton{};  // box coordinates
    bool done = false;
};

std::map<HWND, BoxRecord>& Records() {
    static std::map<HWND, BoxRecord> records;
    return records;
}

// Null when the handle has no record, so callers must check before use.
BoxRecord* RecordOf(const Window* box) {
    auto it = Records().find(box->handle);
    return it == Records().end() ? nullptr : &it->second;
}

display::Font& TextFont() {
    return display::Font::Ui(Scaled(20));
}
display::Font& CaptionFont() {
    return display::Font::Ui(Scaled(21));
}

// Lays the box out for the current screen and draws it into its surface.
void Layout(Window* box, BoxRecord& record) {
    const int margin = Scaled(20);
    const int pad = Scaled(14);
    const int titleHeight = Scaled(38);
    const int sign = (record.flags & MB_ICONHAND) ? Scaled(40) : 0;
    const int buttonWidth = Scaled(100);
    const int buttonHeight = Scaled(40);
    const int bar = display::BarHeight();
    const int screenWidth = display::ScreenWidth();
    // The height left between the bar and the two margins, at least 1 so that a tiny screen never
    // gives a zero or negative size.
    const int room = std::max(1, display::ScreenHeight() - bar - 2 * margin);

    display::Font& text = TextFont();
    int width = std::max(Scaled(160), screenWidth - 2 * margin);
    // With the error sign the text starts after pad, sign and pad again: 14 + 40 + 14 = 68 if
    // Scaled leaves its numbers unchanged. Without it the text starts at 14.
    int textLeft = pad + (sign ? sign + pad : 0);
    std::vector<std::wstring> lines = text.Wrap(record.text, width - textLeft - pad);
    int textHeight = static_cast<int>(lines.size()) * text.LineHeight();
    // The body is as tall as the larger of text and sign. Unscaled, three lines of 24 make 38 + 14
    // + 72 + 14 + 40 + 14 = 192.
    int height = titleHeight + pad + std::max(textHeight, sign) + pad + buttonHeight + pad;
    height = std::min(height, room);

    box->x = (screenWidth - width) / 2;
    box->y = bar + margin + (room - height) / 2;
    box->client.Allocate(width, height, PixelFormat::Rgb565);
    Surface& s = box->client;
    RECT all{0, 0, width, height};
    display::Fill(s, all, colour::kWindow);
    display::Fill(s, RECT{0, 0, width, titleHeight}, colour::kBar);
    display::Font& caption = CaptionFont();
    caption.Draw(s, pad, (titleHeight - caption.LineHeight()) / 2, box->title, colour::kBarText,
                 RECT{0, 0, width - pad, titleHeight});

    // Measured up from the bottom edge, so when the height is capped to `room` the text loses
    // space and the button keeps its place.
    record.okButton = RECT{(width - buttonWidth) / 2, height - pad - buttonHeight,
                           (width + buttonWidth) / 2, height - pad};
    int bodyTop = titleHeight + pad;
    RECT body{pad, bodyTop, width - pad, record.okButton.top - pad / 2};
    if (sign) display::DrawErrorSign(s, RECT{pad, bodyTop, pad + sign, bodyTop + sign});
    // Each line centred in the body, as the handheld's boxes set their text:
    // a line padded alike on both sides stands in the middle.
    const int textWidth = width - textLeft - pad;
    for (size_t i = 0; i < lines.size(); ++i) {
        int y = bodyTop + static_cast<int>(i) * text.LineHeight();
        // A line of 100 in a width of 300 moves right by 100; one wider than the space starts at
        // textLeft instead of left of it.
        int x = textLeft + std::max(0, (textWidth - text.Measure(lines[i])) / 2);
        text.Draw(s, x, y, lines[i], colour::kText, body);
    }
    display::Fill(s, record.okButton, colour::kButton);
    display::Frame(s, record.okButton, colour::kBorder);
    std::wstring ok = L"OK";
    RECT b = record.okButton;
    text.Draw(s, b.left + (b.right - b.left - text.Measure(ok)) / 2,
              b.top + (b.bottom - b.top - text.LineHeight()) / 2, ok, colour::kText, b);
    // Drawn last so that the title bar and background don't paint over the border.
    display::Frame(s, all, colour::kBorder);
}

// Hands activation on only if the closed box's handle is still the active one; a window activated
// meanwhile keeps it. The previously active dialog is tried only when there is no living owner. An
// owner that is hidden or still disabled leads straight to the next shown window.
void AfterClose(HWND owner, HWND previous, HWND box) {
    if (ActiveWindow() != box) return;
    Window* o = Find(owner);
    if (o != nullptr) {
        if (o->Shown() && o->disabled == 0) {
            Activate(owner);
            return;
        }
    } else if (Window* p = Find(previous); p && p->Shown() && p->kind == WindowKind::Dialog) {
        Activate(previous);
        return;
    }
    ActivateNextShown(nullptr);
}

}  // namespace

Window* TopBox() {
    for (Window* w : ZOrder()) {
        if (w->kind == WindowKind::Box) return w;
    }
    return nullptr;
}

bool BoxOkButtonAt(const Window* box, int x, int y) {
    const BoxRecord* record = RecordOf(box);
    return record && display::Contains(record->okButton, x - box->x, y - box->y);
}

// Only marks the record. The window is destroyed by the MessageBoxW call that opened it, once its
// modal loop next tests `done`, so the pointer stays valid for the caller here.
void CloseBox(Window* box) {
    if (BoxRecord* record = RecordOf(box)) record->done = true;
}

std::optional<BoxInfo> OpenBox() {
    Window* box = TopBox();
    if (box == nullptr) return std::nullopt;
    const BoxRecord* record = RecordOf(box);
    return BoxInfo{box->title, record ? record->text : std::wstring()};
}

std::optional<RECT> OpenBoxOkButton() {
    Window* box = TopBox();
    const BoxRecord* record = box ? RecordOf(box) : nullptr;
    if (record == nullptr) return std::nullopt;
    const RECT& b = record->okButton;
    // From box to screen coordinates: a button from 170 to 270 in a box at x 20 gives 190 to 290.
    return RECT{b.left + box->x, b.top + box->y, b.right + box->x, b.bottom + box->y};
}

bool DismissBox() {
    Window* box = TopBox();
    if (box == nullptr) return false;
    CloseBox(box);
    return true;
}

void RelayoutBoxes() {
    for (Window* w : ZOrder()) {
        if (w->kind != WindowKind::Box) continue;
        if (BoxRecord* record = RecordOf(w)) Layout(w, *record);
    }
}

void ResetBoxesForTesting() {
    Records().clear();
}

}  // namespace sim::user

using namespace sim::user;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags) {
    sim::user::InstallWindowManager();
    sim::kernel::SetStartNote("");  // it shows a window after all
    owner = StripHandleFlag(owner);
    Window* ownerWindow = Find(owner);
    // An owner that is unknown or not a dialog counts as no owner, so nothing is disabled for it.
    if (ownerWindow == nullptr || ownerWindow->kind != WindowKind::Dialog) {
        owner = nullptr;
        ownerWindow = nullptr;
    }

    Window* box = Create(WindowKind::Box);
    HWND handle = box->handle;
    box->owner = owner;
    box->title = caption ? caption : L"Error";
    box->visible = true;
    BoxRecord& record = Records()[handle];
    record.text = text ? text : L"";
    record.flags = flags;
    Layout(box, record);

    // Read before Activate below makes the box the active window.
    HWND previous = ActiveWindow();
    // A count and not a flag, so that with several boxes on one owner it stays disabled until the
    // last one closes.
    if (ownerWindow) ownerWindow->disabled++;
    Activate(handle);

    // The record is looked up afresh on every test, and a missing one counts as done, so clearing
    // the records ends the wait. A quit request ends it too, and the cleanup below runs either
    // way.
    RunModalLoop([handle] {
        auto it = Records().find(handle);
        return it == Records().end() || it->second.done;
    });

    // Found again by handle, since messages dispatched in the loop may have destroyed the box or
    // its owner.
    if (Window* b = Find(handle)) Destroy(b);
    Records().erase(handle);
    // Must come before AfterClose, which activates the owner only when its count is back at 0.
    if (Window* o = Find(owner)) o->disabled = std::max(0, o->disabled - 1);
    AfterClose(owner, previous, handle);
    return IDOK;
}
