/*
 * Draws the navigation bar and finds what a tap on it reaches. Both start from a fresh snapshot of
 * the window manager's state, the tray's icon handles and the bar's size, and both pass it through
 * ComputeLayout, so for equal content the drawn places and the tap targets match. DrawBar keeps
 * the last snapshot it drew and skips the work while nothing in it changed.
 */
#include "display/navbar.h"

#include <vector>

#include "display/display.h"
#include "display/draw.h"
#include "display/font.h"
#include "display/tray.h"
#include "display/window_manager.h"
#include "kernel/resources.h"

namespace sim::display {
namespace {

struct BarLayout {
    RECT ok{};                // empty without the button
    std::vector<RECT> icons;  // in the order of the tray's icons
    RECT caption{};
};

// Whatever the bar's look depends on belongs in here: DrawBar compares these fields to decide on
// drawing, so a field left out would leave a stale bar.
struct BarContent {
    wm::NavBarState state;
    std::vector<HICON> icons;
    int width = 0;
    int height = 0;
    bool operator==(const BarContent&) const = default;
};

BarContent g_drawn;
bool g_everDrawn = false;

BarContent CurrentContent() {
    BarContent c;
    c.state = wm::CurrentNavBar();
    for (const tray::Icon& icon : tray::Icons()) c.icons.push_back(icon.icon);
    c.width = ScreenWidth();
    c.height = BarHeight();
    return c;
}

// Places are given out from the right edge inwards, and the caption gets what is left. At width
// 480 and height 52 with the button, ok spans 408 to 472, the first icon 368 to 400, the second
// 330 to 362, and the caption runs from 12 to 324.
BarLayout ComputeLayout(const BarContent& c) {
    BarLayout layout;
    const int pad = Scaled(8);
    int right = c.width - pad;
    if (c.state.okButton) {
        layout.ok = RECT{right - Scaled(64), pad, right, c.height - pad};
        right = layout.ok.left - pad;
    }
    const int iconSize = std::max(8, c.height - 2 * Scaled(10));
    const int iconTop = (c.height - iconSize) / 2;
    layout.icons.resize(c.icons.size());
    for (size_t i = 0; i < c.icons.size(); ++i) {
        layout.icons[i] = RECT{right - iconSize, iconTop, right, iconTop + iconSize};
        right -= iconSize + Scaled(6);
    }
    // When icons use up the room, the right side is held at the left one, giving an empty caption
    // area and not an inverted one.
    layout.caption = RECT{Scaled(12), 0, std::max<LONG>(Scaled(12), right), c.height};
    return layout;
}

void Draw(Surface& screen, const BarContent& c) {
    BarLayout layout = ComputeLayout(c);
    Fill(screen, RECT{0, 0, c.width, c.height}, colour::kBar);
    Font& font = Font::Ui(Scaled(22));
    int textTop = (c.height - font.LineHeight()) / 2;
    font.Draw(screen, layout.caption.left, textTop, c.state.caption, colour::kBarText,
              layout.caption);
    for (size_t i = 0; i < c.icons.size(); ++i) {
        if (const res::IconImage* image = res::IconOfHandle(c.icons[i])) {
            DrawIcon(screen, *image, layout.icons[i]);
        } else {
            // An icon whose handle yields no image still shows its place as an outline.
            Frame(screen, layout.icons[i], colour::kBarText);
        }
    }
    if (!IsEmpty(layout.ok)) {
        const RECT& ok = layout.ok;
        Frame(screen, ok, colour::kBarText, std::max(1, Scaled(2)));
        std::wstring label = L"ok";
        font.Draw(screen, ok.left + (ok.right - ok.left - font.Measure(label)) / 2, textTop, label,
                  colour::kBarText, ok);
    }
}

}  // namespace

BarTarget HitBar(int x, int y, size_t* trayIndex) {
    BarLayout layout = ComputeLayout(CurrentContent());
    if (y < 0 || y >= BarHeight()) return BarTarget::None;
    if (Contains(layout.ok, x, y)) return BarTarget::Ok;
    for (size_t i = 0; i < layout.icons.size(); ++i) {
        // Only x is compared, so an icon can be hit over the bar's full height, unlike the button,
        // which needs a point inside its rectangle. trayIndex is written only when Tray is
        // returned.
        if (x >= layout.icons[i].left && x < layout.icons[i].right) {
            *trayIndex = i;
            return BarTarget::Tray;
        }
    }
    return BarTarget::None;
}

void TapBar(int x, int y, void (*pressOk)()) {
    size_t index = 0;
    switch (HitBar(x, y, &index)) {
        case BarTarget::Ok:
            pressOk();
            break;
        case BarTarget::Tray:
            tray::Tap(index);
            break;
        case BarTarget::None:
            break;
    }
}

RECT OkButtonArea() {
    return ComputeLayout(CurrentContent()).ok;
}

bool DrawBar(Surface& screen, bool force) {
    BarContent c = CurrentContent();
    // Icons are compared by handle, not by pixels.
    if (!force && g_everDrawn && c == g_drawn) return false;
    Draw(screen, c);
    g_drawn = c;
    g_everDrawn = true;
    return true;
}

}  // namespace sim::display
