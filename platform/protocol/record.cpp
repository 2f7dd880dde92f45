// The record's binary form: the active window, the bar, then counted lists
// of windows, menu items and tray icons, each field fixed-width but texts,
// which carry their length; texts are UTF-8.
#include "protocol/record.h"

#include <time.h>

#include <algorithm>
#include <atomic>

#include "core/text.h"
#include "protocol/messages.h"
#include "wire.h"

namespace sim::protocol {
namespace {

// Handles travel as 64 bits whatever the size of a pointer; HandleOf is the way back.
uint64_t HandleValue(HWND window) {
    return reinterpret_cast<uintptr_t>(window);
}

HWND HandleOf(uint64_t value) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
}

// The bound is in bytes of UTF-8, not in characters, so the text is converted before it is
// measured.
void PutText(Writer& w, std::wstring_view text) {
    w.Text(ToUtf8(text), kMaxText);
}

bool GetText(Reader& r, std::wstring* out) {
    std::string_view utf8;
    if (!r.Text(&utf8, kMaxText)) return false;
    *out = FromUtf8(utf8);
    return true;
}

// Accepts just 0 and 1, so that a flag has one encoding and a misaligned body is more likely to be
// noticed.
bool GetBool(Reader& r, bool* out) {
    uint8_t v = 0;
    if (!r.U8(&v) || v > 1) return false;
    *out = v != 0;
    return true;
}

// A handle the owner may publish: null, or one of its own.
bool OwnHandle(uint64_t handle, uint64_t owner) {
    return handle == 0 || owner == 0 || HandleOwner(handle) == owner;
}

// Both ends are allowed.
bool InRange(int32_t v, int least, int most) {
    return v >= least && v <= most;
}

// Reads one window in the order EncodeState writes it. The numbers go to locals and reach `w` only
// after their checks; on failure `w` may be half filled, and the caller must drop it.
bool ReadWindow(Reader& r, uint64_t owner, Window* w) {
    uint64_t handle = 0;
    uint8_t kind = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    if (!r.U64(&handle) || !r.U8(&kind) || !GetBool(r, &w->shown) || !GetBool(r, &w->disabled) ||
        !r.I32(&x) || !r.I32(&y) || !r.I32(&width) || !r.I32(&height) || !r.U64(&w->raised) ||
        !GetText(r, &w->title)) {
        return false;
    }
    // OwnHandle lets null pass, which suits the active window, but a listed window must have a
    // handle, hence the separate test for 0. A width or height of 0 is allowed.
    if (handle == 0 || !OwnHandle(handle, owner) || kind > static_cast<uint8_t>(Kind::Menu) ||
        !InRange(x, kMinPosition, kMaxPosition) || !InRange(y, kMinPosition, kMaxPosition) ||
        !InRange(width, 0, device::kMaxScreenSide) || !InRange(height, 0, device::kMaxScreenSide)) {
        return false;
    }
    w->handle = HandleOf(handle);
    w->kind = static_cast<Kind>(kind);
    w->client = Area{x, y, width, height};
    return true;
}

// Fills `s` in the order EncodeState writes. Each count is checked before a list is sized by it. A
// false return can leave `s` partly filled, so DecodeState discards it.
bool ReadBody(Reader& r, uint64_t owner, State* s) {
    uint64_t active = 0;
    uint16_t count = 0;
    if (!r.U64(&active) || !OwnHandle(active, owner) || !GetBool(r, &s->bar.okButton) ||
        !GetText(r, &s->bar.caption) || !r.U16(&count) || count > kMaxWindows) {
        return false;
    }
    s->active = HandleOf(active);
    s->windows.resize(count);
    for (Window& w : s->windows) {
        if (!ReadWindow(r, owner, &w)) return false;
    }
    bool hasBox = false;
    if (!GetBool(r, &hasBox)) return false;
    // The flag byte keeps an absent box apart from one whose texts are empty.
    if (hasBox) {
        s->box.emplace();
        if (!GetText(r, &s->box->caption) || !GetText(r, &s->box->text)) return false;
    }
    bool hasMenu = false;
    if (!GetBool(r, &hasMenu)) return false;
    if (hasMenu) {
        if (!r.U16(&count) || count > kMaxMenuItems) return false;
        // A count of 0 still makes a menu, one without items, which is not the same as no menu.
        s->menu.emplace(count);
        for (display::wm::MenuItemInfo& item : *s->menu) {
            uint32_t id = 0;
            if (!r.U32(&id) || !GetText(r, &item.text)) return false;
            item.id = id;
        }
    }
    if (!r.U16(&count) || count > kMaxTrayIcons) return false;
    s->tray.resize(count);
    for (TrayIcon& icon : s->tray) {
        uint64_t window = 0;
        uint32_t id = 0, message = 0;
        // A null window is accepted here, as OwnHandle allows it.
        if (!r.U64(&window) || !OwnHandle(window, owner) || !r.U32(&id) || !r.U32(&message) ||
            !r.U64(&icon.icon)) {
            return false;
        }
        icon.window = HandleOf(window);
        icon.id = id;
        icon.callbackMessage = message;
    }
    return r.AtEnd();
}

}  // namespace

// Compares the box and the menu by the fields that the record carries, so a State that differs in
// them would also encode differently, within the bounds.
bool State::operator==(const State& other) const {
    auto sameBox = [](const auto& a, const auto& b) {
        if (a.has_value() != b.has_value()) return false;
        // Both are present or both absent by now, so an absent `a` means two absent boxes, which
        // are equal.
        return !a || (a->caption == b->caption && a->text == b->text);
    };
    auto sameMenu = [](const auto& a, const auto& b) {
        if (a.has_value() != b.has_value()) return false;
        if (!a) return true;
        // With both ends given, std::equal also finds lists of different lengths unequal and does
        // not read past the shorter one.
        return std::equal(
            a->begin(), a->end(), b->begin(), b->end(),
            [](const auto& x, const auto& y) { return x.id == y.id && x.text == y.text; });
    };
    return active == other.active && bar == other.bar && windows == other.windows &&
           sameBox(box, other.box) && sameMenu(menu, other.menu) && tray == other.tray;
}

// Cuts lists and clamps places to the bounds of DecodeState, which refuses the whole record for
// one value outside them. The order of the writes is the format, so a change here needs the same
// change in ReadBody and ReadWindow.
std::string EncodeState(const State& s) {
    std::string body;
    Writer w(&body);
    w.U64(HandleValue(s.active));
    w.U8(s.bar.okButton ? 1 : 0);
    PutText(w, s.bar.caption);
    // Windows stand topmost first, so those beyond the limit are the lowest ones.
    size_t windows = std::min(s.windows.size(), kMaxWindows);
    w.U16(static_cast<uint16_t>(windows));
    for (size_t i = 0; i < windows; ++i) {
        const Window& win = s.windows[i];
        w.U64(HandleValue(win.handle));
        w.U8(static_cast<uint8_t>(win.kind));
        w.U8(win.shown ? 1 : 0);
        w.U8(win.disabled ? 1 : 0);
        w.I32(std::clamp(win.client.x, kMinPosition, kMaxPosition));
        w.I32(std::clamp(win.client.y, kMinPosition, kMaxPosition));
        // A width of -5 is sent as 0, and one wider than the largest screen as kMaxScreenSide.
        w.I32(std::clamp(win.client.width, 0, device::kMaxScreenSide));
        w.I32(std::clamp(win.client.height, 0, device::kMaxScreenSide));
        w.U64(win.raised);
        PutText(w, win.title);
    }
    w.U8(s.box ? 1 : 0);
    if (s.box) {
        PutText(w, s.box->caption);
        PutText(w, s.box->text);
    }
    w.U8(s.menu ? 1 : 0);
    if (s.menu) {
        size_t items = std::min(s.menu->size(), kMaxMenuItems);
        w.U16(static_cast<uint16_t>(items));
        for (size_t i = 0; i < items; ++i) {
            w.U32((*s.menu)[i].id);
            PutText(w, (*s.menu)[i].text);
        }
    }
    size_t icons = std::min(s.tray.size(), kMaxTrayIcons);
    w.U16(static_cast<uint16_t>(icons));
    for (size_t i = 0; i < icons; ++i) {
        w.U64(HandleValue(s.tray[i].window));
        w.U32(s.tray[i].id);
        w.U32(s.tray[i].callbackMessage);
        w.U64(s.tray[i].icon);
    }
    return Frame(Type::State, 0, body);
}

// Returns the whole record or nothing: one bad field loses the rest, so a caller never sees a
// partial State.
std::optional<State> DecodeState(std::string_view body, uint64_t owner) {
    Reader r(body);
    State state;
    if (!ReadBody(r, owner, &state)) return std::nullopt;
    return state;
}

namespace {

// Puts a rectangle into one 64-bit word, 16 bits a side, so that it can be swapped atomically. The
// clamp stops a negative or large side from spilling into its neighbours. For example, left 2, top
// 3, right 10, bottom 20 gives 0x0014000A00030002.
uint64_t Pack(const RECT& r) {
    auto field = [](LONG v) { return static_cast<uint64_t>(std::clamp<LONG>(v, 0, 0xFFFF)); };
    return field(r.left) | field(r.top) << 16 | field(r.right) << 32 | field(r.bottom) << 48;
}

RECT Unpack(uint64_t v) {
    auto field = [&](int shift) { return static_cast<LONG>((v >> shift) & 0xFFFF); };
    return RECT{field(0), field(16), field(32), field(48)};
}

// The word is the first 8 bytes of the shared header, before the pixels at kPixelsOffset. `shared`
// must be aligned for a uint64_t, and while both processes use the word, each access must be
// atomic.
std::atomic_ref<uint64_t> PendingWord(uint8_t* shared) {
    return std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(shared));
}

}  // namespace

// Merges by the smallest rectangle around both areas, which may include pixels that did not
// change: 0,0,10,10 pending with 5,5,30,20 added gives 0,0,30,20 and returns false. The pixels
// must be written before this call, so that a server taking the damage finds them.
bool AddPendingDamage(uint8_t* shared, const RECT& area) {
    std::atomic_ref<uint64_t> pending = PendingWord(shared);
    uint64_t old = pending.load();
    for (;;) {
        RECT merged = area;
        if (old != 0) {
            RECT p = Unpack(old);
            merged = RECT{std::min(p.left, area.left), std::min(p.top, area.top),
                          std::max(p.right, area.right), std::max(p.bottom, area.bottom)};
        }
        // On failure the exchange loads the current word into `old`, and the loop merges again
        // from that. If the server took the damage in between, `old` becomes 0, so the result is
        // true and the server is told anew.
        if (pending.compare_exchange_weak(old, Pack(merged))) return old == 0;
    }
}

// Reads and clears in one step, so damage added at the same moment is either in this result or
// pending for the next. Take it before reading the pixels: a repaint during the reading then
// leaves new damage behind. Sides come back as 0 to 65535, not compared with the surface's size.
RECT TakePendingDamage(uint8_t* shared) {
    uint64_t taken = PendingWord(shared).exchange(0);
    return taken == 0 ? RECT{} : Unpack(taken);
}

uint64_t MonotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The seconds are widened before the multiplication, so the product is computed in 64 bits: 2
    // s and 5 ns give 2000000005.
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace sim::protocol
