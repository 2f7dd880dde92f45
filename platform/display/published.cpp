// The record's text form: one line per item, words separated by spaces,
// text as hex of its UTF-8 ("-" when empty), so that no word holds a space.
#include "display/published.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <sstream>

#include "core/text.h"

namespace sim::display::published {
namespace {

// Each UTF-8 byte becomes two lowercase digits, high half first: "A" is byte 0x41 and gives "41".
// Empty text needs the "-" because the reader extracts words by whitespace and would not notice an
// empty one.
std::string Hex(std::wstring_view text) {
    static const char digits[] = "0123456789abcdef";
    std::string utf8 = ToUtf8(text);
    if (utf8.empty()) return "-";
    std::string out;
    for (unsigned char c : utf8) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Uppercase digits count as bad input too, since Hex writes lowercase. -1 marks a bad character,
// as 0 is a valid digit.
int Nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Undoes Hex: "4142" gives the bytes 0x41 and 0x42, hence "AB". An odd length or a bad digit
// returns false and leaves *out as it was, because it is assigned only after the whole word has
// been read.
bool Unhex(const std::string& word, std::wstring* out) {
    if (word == "-") {
        out->clear();
        return true;
    }
    if (word.size() % 2 != 0) return false;
    std::string utf8;
    for (size_t i = 0; i < word.size(); i += 2) {
        int high = Nibble(word[i]);
        int low = Nibble(word[i + 1]);
        if (high < 0 || low < 0) return false;
        utf8 += static_cast<char>(high * 16 + low);
    }
    *out = FromUtf8(utf8);
    return true;
}

// Handles travel as decimal numbers. A null handle is written as 0, which HandleOf turns back into
// null.
uint64_t HandleValue(HWND window) {
    return reinterpret_cast<uintptr_t>(window);
}

HWND HandleOf(uint64_t value) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
}

// The extraction order must match the "window" line in Encode. On failure *w may be half filled;
// ReadLine adds it to the state only on success.
bool ReadWindow(std::istringstream& in, Window* w) {
    uint64_t handle = 0;
    char kind = 0;
    int shown = 0;
    int disabled = 0;
    std::string title;
    if (!(in >> handle >> kind >> shown >> disabled >> w->x >> w->y >> w->width >> w->height >>
          w->raised >> title)) {
        return false;
    }
    // The letter is cast to Kind below, so anything but these three has to be refused first.
    if (kind != 'd' && kind != 'b' && kind != 'm') return false;
    if (w->width < 0 || w->height < 0 || w->width > 8192 || w->height > 8192) return false;
    w->handle = HandleOf(handle);
    w->kind = static_cast<Kind>(kind);
    w->shown = shown != 0;
    w->disabled = disabled != 0;
    return Unhex(title, &w->title);
}

// The first word selects the item. An unknown tag, a missing field or bad hex returns false, while
// words after the last expected field are ignored. Repeated "window" and "tray" lines add up; a
// repeated "active", "bar" or "box" replaces the earlier one.
bool ReadLine(const std::string& line, State* state) {
    std::istringstream in(line);
    std::string tag;
    in >> tag;
    if (tag == "active") {
        uint64_t handle = 0;
        if (!(in >> handle)) return false;
        state->active = HandleOf(handle);
        return true;
    }
    if (tag == "bar") {
        int ok = 0;
        std::string caption;
        if (!(in >> ok >> caption)) return false;
        state->bar.okButton = ok != 0;
        return Unhex(caption, &state->bar.caption);
    }
    if (tag == "window") {
        Window w;
        if (!ReadWindow(in, &w)) return false;
        state->windows.push_back(w);
        return true;
    }
    if (tag == "box") {
        std::string caption, text;
        wm::BoxInfo box;
        if (!(in >> caption >> text) || !Unhex(caption, &box.caption) || !Unhex(text, &box.text)) {
            return false;
        }
        state->box = box;
        return true;
    }
    if (tag == "menu") {
        // The menu exists from this line on, even if no item follows: an open menu without items
        // is not the same as no menu.
        state->menu.emplace();
        return true;
    }
    if (tag == "item") {
        wm::MenuItemInfo item;
        std::string text;
        // An item belongs to the menu begun by an earlier "menu" line, so one that comes before it
        // is an error.
        if (!state->menu || !(in >> item.id >> text) || !Unhex(text, &item.text)) return false;
        state->menu->push_back(item);
        return true;
    }
    if (tag == "tray") {
        TrayIcon icon;
        uint64_t window = 0;
        if (!(in >> window >> icon.id >> icon.callbackMessage >> icon.icon)) return false;
        icon.window = HandleOf(window);
        state->tray.push_back(icon);
        return true;
    }
    return false;
}

}  // namespace

// The optional box and menu are compared by hand: presence first, so that neither is dereferenced
// unless both hold a value, then the contents. Menu items must match in order as well as in id and
// text.
bool State::operator==(const State& other) const {
    auto sameBox = [](const std::optional<wm::BoxInfo>& a, const std::optional<wm::BoxInfo>& b) {
        if (a.has_value() != b.has_value()) return false;
        return !a || (a->caption == b->caption && a->text == b->text);
    };
    auto sameMenu = [](const auto& a, const auto& b) {
        if (a.has_value() != b.has_value()) return false;
        if (!a) return true;
        if (a->size() != b->size()) return false;
        for (size_t i = 0; i < a->size(); ++i) {
            if ((*a)[i].id != (*b)[i].id || (*a)[i].text != (*b)[i].text) return false;
        }
        return true;
    };
    return active == other.active && bar == other.bar && windows == other.windows &&
           sameBox(box, other.box) && sameMenu(menu, other.menu) && tray == other.tray;
}

// The "active" and "bar" lines are written even when there is nothing to tell: with no active
// window, no ok button and no caption they read "active 0" and "bar 0 -". Any change to a line's
// fields must be made in ReadLine or ReadWindow too.
std::string Encode(const State& state) {
    std::ostringstream out;
    out << "active " << HandleValue(state.active) << "\n";
    out << "bar " << (state.bar.okButton ? 1 : 0) << " " << Hex(state.bar.caption) << "\n";
    for (const Window& w : state.windows) {
        out << "window " << HandleValue(w.handle) << " " << static_cast<char>(w.kind) << " "
            << (w.shown ? 1 : 0) << " " << (w.disabled ? 1 : 0) << " " << w.x << " " << w.y << " "
            << w.width << " " << w.height << " " << w.raised << " " << Hex(w.title) << "\n";
    }
    if (state.box) out << "box " << Hex(state.box->caption) << " " << Hex(state.box->text) << "\n";
    if (state.menu) {
        out << "menu\n";
        for (const wm::MenuItemInfo& item : *state.menu) {
            out << "item " << item.id << " " << Hex(item.text) << "\n";
        }
    }
    for (const TrayIcon& icon : state.tray) {
        out << "tray " << HandleValue(icon.window) << " " << icon.id << " " << icon.callbackMessage
            << " " << icon.icon << "\n";
    }
    return out.str();
}

// One bad line rejects the whole record, so a caller gets no half-read state. Empty lines are
// skipped, and empty text therefore yields a default State.
std::optional<State> Decode(std::string_view text) {
    State state;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && !ReadLine(line, &state)) return std::nullopt;
    }
    return state;
}

// The pixels are copied raw, four bytes each in the host's byte order. The size is not in the
// blob, so it has to reach DecodeIcon separately.
std::string EncodeIcon(const res::IconImage& icon) {
    std::string blob(icon.argb.size() * 4, '\0');
    if (!blob.empty()) std::memcpy(blob.data(), icon.argb.data(), blob.size());
    return blob;
}

// The size is checked before anything is allocated, and the blob must fit it exactly: 16 by 16
// takes 16 * 16 * 4 = 1024 bytes.
std::optional<res::IconImage> DecodeIcon(int width, int height, std::string_view blob) {
    if (width <= 0 || height <= 0 || width > 256 || height > 256 ||
        blob.size() != static_cast<size_t>(width) * height * 4) {
        return std::nullopt;
    }
    res::IconImage icon;
    icon.width = width;
    icon.height = height;
    icon.argb.resize(static_cast<size_t>(width) * height);
    std::memcpy(icon.argb.data(), blob.data(), blob.size());
    return icon;
}

namespace {

// Four edges of 16 bits share one word, left in the lowest: {1, 2, 3, 4} gives 0x0004000300020001.
// Edges are clamped to 0..65535 so that none spills into its neighbour. A packed value of 0 means
// that nothing is pending.
uint64_t Pack(const RECT& r) {
    auto field = [](LONG v) { return static_cast<uint64_t>(std::clamp<LONG>(v, 0, 0xFFFF)); };
    return field(r.left) | field(r.top) << 16 | field(r.right) << 32 | field(r.bottom) << 48;
}

RECT Unpack(uint64_t v) {
    auto field = [&](int shift) { return static_cast<LONG>((v >> shift) & 0xFFFF); };
    return RECT{field(0), field(16), field(32), field(48)};
}

// The first eight bytes at `shared` hold the word. They must be aligned as std::atomic_ref
// requires.
std::atomic_ref<uint64_t> PendingWord(uint8_t* shared) {
    return std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(shared));
}

}  // namespace

// Grows the pending rectangle to enclose `area` as well: {10, 10, 20, 20} and {15, 5, 30, 18} give
// {10, 5, 30, 20}. True means that nothing was pending before, so this call was the first since
// the last take.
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
        // A failed exchange loads the current word into `old`, and the next turn merges with that.
        // The weak form may also fail without cause, which costs just one more turn.
        if (pending.compare_exchange_weak(old, Pack(merged))) return old == 0;
    }
}

// Reading and clearing are one atomic step, so damage added meanwhile is either in this result or
// left for the next take.
RECT TakePendingDamage(uint8_t* shared) {
    uint64_t taken = PendingWord(shared).exchange(0);
    return taken == 0 ? RECT{} : Unpack(taken);
}

// Nanoseconds on a clock that setting the wall time does not move: 2 s and 5 ns give 2000000005.
// Only differences between readings mean anything.
uint64_t MonotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace sim::display::published
