// Popup menus: built by the program, opened modally and drawn by the device.
#include <algorithm>
#include <map>
#include <memory>

#include "display/display.h"
#include "display/draw.h"
#include "display/font.h"
#include "message_loop.h"
#include "modal.h"
#include "user_internal.h"

namespace sim::user {
namespace {

using display::Scaled;
namespace colour = display::colour;

constexpr UINT kGrayed = 0x0001;
constexpr UINT kDisabled = 0x0002;
constexpr UINT kChecked = 0x0008;
// AppendMenuW refuses an item with any bit outside this set, so submenus and bitmap items fail
// instead of being shown wrongly.
constexpr UINT kSupportedFlags = MF_SEPARATOR | kGrayed | kDisabled | kChecked;

constexpr UINT kCenterAlign = 0x0004;
constexpr UINT kRightAlign = 0x0008;
constexpr UINT kVCenterAlign = 0x0010;
constexpr UINT kNoNotify = 0x0080;
constexpr UINT kReturnCommand = 0x0100;

struct Item {
    bool separator = false;
    bool enabled = true;
    UINT id = 0;
    std::wstring text;
};

// Held by unique_ptr in the map, so its address stays the same while other menus are added; an
// open menu keeps a plain pointer to it.
struct MenuData {
    std::vector<Item> items;
};

// Lives on the stack of TrackPopupMenuEx, and `g_open` points to it while that call runs its loop.
// `itemRects` runs parallel to the menu's items, separators included, so one index serves both.
// `chosen` is such an index, not a command id, and -1 means no choice.
struct OpenMenuState {
    HWND window = nullptr;  // the menu's own window
    const MenuData* menu = nullptr;
    UINT flags = 0;
    int anchorX = 0;
    int anchorY = 0;
    std::vector<RECT> itemRects;  // menu coordinates
    bool done = false;
    int chosen = -1;
};

std::map<HMENU, std::unique_ptr<MenuData>>& Menus() {
    static std::map<HMENU, std::unique_ptr<MenuData>> menus;
    return menus;
}
// Handles count up in steps of 0x10: 0x20000, 0x20010 and so on. ResetMenusForTesting leaves the
// counter alone, so a handle from an earlier test doesn't come to name a new menu.
uintptr_t g_nextMenu = 0x20000;
OpenMenuState* g_open = nullptr;

MenuData* FindMenu(HMENU menu) {
    auto it = Menus().find(menu);
    return it == Menus().end() ? nullptr : it->second.get();
}

display::Font& ItemFont() {
    return display::Font::Ui(Scaled(20));
}

// The menu's corner at the anchor as the alignment flags say, pulled back
// inside the screen.
POINT Place(int width, int height, const OpenMenuState& state) {
    int x = state.anchorX;
    int y = state.anchorY;
    // Right alignment wins if both horizontal flags are set, as bottom does over vertical centring
    // below.
    if (state.flags & kRightAlign) {
        x -= width;
    } else if (state.flags & kCenterAlign) {
        x -= width / 2;
    }
    if (state.flags & TPM_BOTTOMALIGN) {
        y -= height;
    } else if (state.flags & kVCenterAlign) {
        y -= height / 2;
    }
    // The far edge is pulled in first and 0 applied last, so a menu larger than the screen keeps
    // its top left corner visible. With a screen 240 wide, a menu 200 wide and x = 100, min gives
    // 40 and the menu ends at the screen's edge.
    x = std::max(0, std::min(x, display::ScreenWidth() - width));
    y = std::max(0, std::min(y, display::ScreenHeight() - height));
    return POINT{x, y};
}

// Measures the items, places the window, then draws everything into a newly allocated surface. It
// depends only on the state and the screen, so it can be run again after a resize with the
// original anchor.
void Layout(Window* window, OpenMenuState& state) {
    display::Font& font = ItemFont();
    const int itemHeight = Scaled(40);
    const int separatorHeight = Scaled(9);
    const int padX = Scaled(16);
    const int border = 1;
    int width = Scaled(120);
    for (const Item& item : state.menu->items) {
        if (!item.separator) width = std::max(width, font.Measure(item.text) + 2 * padX);
    }
    width = std::min(width + 2 * border, display::ScreenWidth());
    state.itemRects.clear();
    int y = border;
    for (const Item& item : state.menu->items) {
        int h = item.separator ? separatorHeight : itemHeight;
        // If Scaled returned its argument unchanged, an item, a separator and an item would have
        // their tops at 1, 41 and 50, and the menu would be 91 high with its lower border.
        state.itemRects.push_back(RECT{border, y, width - border, y + h});
        y += h;
    }
    int height = y + border;

    POINT corner = Place(width, height, state);
    window->x = corner.x;
    window->y = corner.y;
    window->client.Allocate(width, height, PixelFormat::Rgb565);
    Surface& s = window->client;
    display::Fill(s, RECT{0, 0, width, height}, colour::kWindow);
    for (size_t i = 0; i < state.menu->items.size(); ++i) {
        const Item& item = state.menu->items[i];
        const RECT& r = state.itemRects[i];
        if (item.separator) {
            int mid = (r.top + r.bottom) / 2;
            display::Fill(s, RECT{r.left + padX / 2, mid, r.right - padX / 2, mid + 1},
                          colour::kSeparator);
            continue;
        }
        // The text is centred in the row's height and clipped to the row, which matters when the
        // width was cut to the screen. Disabled items take the separator's colour.
        font.Draw(s, r.left + padX, r.top + (r.bottom - r.top - font.LineHeight()) / 2, item.text,
                  item.enabled ? colour::kText : colour::kSeparator, r);
    }
    display::Frame(s, RECT{0, 0, width, height}, colour::kBorder, border);
}

// Looks the window up by handle, so a menu whose window has been destroyed counts as closed even
// while `g_open` is still set.
Window* OpenMenuWindow() {
    return g_open ? Find(g_open->window) : nullptr;
}

}  // namespace

bool MenuIsOpen() {
    return OpenMenuWindow() != nullptr;
}

bool PointInMenu(int x, int y) {
    Window* w = OpenMenuWindow();
    return w && display::Contains(RECT{w->x, w->y, w->x + w->client.width, w->y + w->client.height},
                                  x, y);
}

// Takes screen coordinates and returns an index into the menu's items, separators counted.
// Separators, disabled items, the border and points outside give -1, the value CloseMenu takes for
// no choice.
int MenuItemAt(int x, int y) {
    Window* w = OpenMenuWindow();
    if (w == nullptr) return -1;
    for (size_t i = 0; i < g_open->itemRects.size(); ++i) {
        const Item& item = g_open->menu->items[i];
        if (!item.separator && item.enabled &&
            display::Contains(g_open->itemRects[i], x - w->x, y - w->y)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Only leaves the result for TrackPopupMenuEx, whose modal loop sees `done` on its next round and
// then destroys the window. Until then MenuIsOpen() still returns true.
void CloseMenu(int index) {
    if (g_open == nullptr) return;
    g_open->chosen = index;
    g_open->done = true;
}

// Disabled items are listed too. No open menu gives nullopt, while a menu of separators alone
// gives an empty list.
std::optional<std::vector<MenuItemInfo>> OpenMenu() {
    if (!MenuIsOpen()) return std::nullopt;
    std::vector<MenuItemInfo> items;
    for (const Item& item : g_open->menu->items) {
        if (!item.separator) items.push_back(MenuItemInfo{item.id, item.text});
    }
    return items;
}

// Among items with equal text the first enabled one is picked. Text that belongs only to a
// disabled item returns false and leaves the menu open.
bool PickMenuItem(const std::wstring& text) {
    if (!MenuIsOpen()) return false;
    const std::vector<Item>& items = g_open->menu->items;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i].separator && items[i].enabled && items[i].text == text) {
            CloseMenu(static_cast<int>(i));
            return true;
        }
    }
    return false;
}

std::optional<RECT> OpenMenuRect() {
    Window* w = OpenMenuWindow();
    if (w == nullptr) return std::nullopt;
    return RECT{w->x, w->y, w->x + w->client.width, w->y + w->client.height};
}

// Item rectangles are stored relative to the menu and moved to screen coordinates here. Unlike
// PickMenuItem it finds disabled items as well.
std::optional<RECT> OpenMenuItemRect(const std::wstring& text) {
    Window* w = OpenMenuWindow();
    if (w == nullptr) return std::nullopt;
    for (size_t i = 0; i < g_open->menu->items.size(); ++i) {
        const Item& item = g_open->menu->items[i];
        if (item.separator || item.text != text) continue;
        const RECT& r = g_open->itemRects[i];
        return RECT{r.left + w->x, r.top + w->y, r.right + w->x, r.bottom + w->y};
    }
    return std::nullopt;
}

void RelayoutMenus() {
    if (Window* w = OpenMenuWindow()) Layout(w, *g_open);
}

void ResetMenusForTesting() {
    // A TrackPopupMenuEx call may still be running on this state, so it is told to finish before
    // the pointer is dropped.
    if (g_open) g_open->done = true;
    g_open = nullptr;
    Menus().clear();
}

}  // namespace sim::user

using namespace sim::user;

HMENU CreatePopupMenu() {
    auto handle = reinterpret_cast<HMENU>(g_nextMenu);
    g_nextMenu += 0x10;
    Menus()[handle] = std::make_unique<MenuData>();
    return handle;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text) {
    MenuData* data = FindMenu(menu);
    if (data == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Text is required except for a separator, whose text is ignored.
    if ((flags & ~kSupportedFlags) != 0 || (!(flags & MF_SEPARATOR) && text == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Item item;
    item.separator = (flags & MF_SEPARATOR) != 0;
    item.enabled = (flags & (kGrayed | kDisabled)) == 0;
    item.id = static_cast<UINT>(id);
    if (!item.separator) item.text = text;
    data->items.push_back(std::move(item));
    return TRUE;
}

// Blocks in a nested message loop until the menu is closed, so the program's window procedures run
// meanwhile. Only one menu can be open: a second call fails with ERROR_INVALID_PARAMETER, as does
// an empty menu, while an unknown menu or window gives ERROR_INVALID_HANDLE.
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND window, LPVOID) {
    MenuData* data = FindMenu(menu);
    Window* target = Find(window);
    if (data == nullptr || target == nullptr || data->items.empty() || MenuIsOpen()) {
        SetLastError(data == nullptr || target == nullptr ? ERROR_INVALID_HANDLE
                                                          : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Window* w = Create(WindowKind::Menu);
    w->owner = window;
    w->visible = true;
    OpenMenuState state;
    state.window = w->handle;
    state.menu = data;
    state.flags = flags;
    state.anchorX = x;
    state.anchorY = y;
    g_open = &state;
    Layout(w, state);

    RunModalLoop([&state] { return state.done; });

    // ResetMenusForTesting may have cleared the pointer during the loop, so only this call's own
    // state is removed.
    if (g_open == &state) g_open = nullptr;
    if (Window* mw = Find(state.window)) Destroy(mw);
    // Handlers run by the loop may have removed the menu, so `data` is compared with a fresh
    // lookup before it is read. Without a choice, 0 tells a kReturnCommand caller that nothing was
    // picked; other callers get TRUE because the menu was shown.
    if (state.chosen < 0 || FindMenu(menu) != data) return (flags & kReturnCommand) ? 0 : TRUE;
    UINT id = data->items[static_cast<size_t>(state.chosen)].id;
    if (flags & kReturnCommand) return static_cast<BOOL>(id);
    if (!(flags & kNoNotify)) PostMessageW(window, WM_COMMAND, id, 0);
    return TRUE;
}
