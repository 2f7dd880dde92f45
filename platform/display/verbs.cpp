#include "verbs.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cwctype>
#include <map>

#include "core/text.h"
#include "display/display.h"
#include "display/draw.h"
#include "display/navbar.h"
#include "display/tray.h"
#include "display/window_manager.h"
#include "display_state.h"

namespace sim::display {
namespace {

using control::Reply;

// Appends a JSON string: the text's UTF-8 with the characters JSON escapes.
void AppendQuoted(std::string& out, std::wstring_view text) {
    out += '"';
    // Working byte by byte is enough: the bytes of a multi-byte UTF-8 character are 0x80 or above,
    // match no case and pass unchanged. As signed chars they would be negative and fall into the
    // control-character branch.
    for (unsigned char c : ToUtf8(text)) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

std::string Quote(std::wstring_view text) {
    std::string out;
    AppendQuoted(out, text);
    return out;
}

// The longest 64-bit value takes 20 characters with its sign, so the buffer suffices and the error
// needs no check. std::to_chars writes no terminating zero, hence the append up to `end`.
void AppendNumber(std::string& out, long long value) {
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end);
}

// The windows' part of the status, built in place.
std::string BuildWindowsJson(const std::vector<wm::WindowRecord>& windows, HWND foreground) {
    std::string out = "[";
    bool first = true;
    for (const wm::WindowRecord& w : windows) {
        if (!first) out += ',';
        first = false;
        out += "{\"pid\":";
        AppendNumber(out, wm::ProcessOfHandle(w.handle));
        out += ",\"title\":";
        AppendQuoted(out, w.title);
        out += w.shown ? ",\"visible\":true" : ",\"visible\":false";
        out += w.handle == foreground ? ",\"foreground\":true" : ",\"foreground\":false";
        out += ",\"client\":[";
        // Each number brings a comma, and the last comma is then overwritten by the bracket:
        // "1,2,3,4," becomes "1,2,3,4]".
        for (int v : {w.client.x, w.client.y, w.client.width, w.client.height}) {
            AppendNumber(out, v);
            out += ',';
        }
        out.back() = ']';
        out += '}';
    }
    return out + "]";
}

// Status is asked for often, and the windows seldom change in between: their
// part is built again only when they did.
const std::string& WindowsJson() {
    // The initial "[]" is already right for an empty list without a foreground window, so that
    // case needs no build. Callers get a reference to this string, whose contents change at the
    // next rebuild.
    static std::vector<wm::WindowRecord> builtFor;
    static HWND builtForeground = nullptr;
    static std::string json = "[]";
    const std::vector<wm::WindowRecord>& windows = wm::TopLevelWindows(true);
    HWND foreground = wm::ForegroundWindow();
    // The foreground window is compared on its own because it is not part of the records, yet
    // decides each window's "foreground" value.
    if (windows != builtFor || foreground != builtForeground) {
        json = BuildWindowsJson(windows, foreground);
        // A copy, so that later changes to the window manager's list show up against it.
        builtFor = windows;
        builtForeground = foreground;
    }
    return json;
}

// The process of a tray icon's window (the device's server shows the icons
// of every process).
pid_t IconProcess(const tray::Icon& icon, const std::vector<wm::WindowRecord>& windows) {
    for (const wm::WindowRecord& w : windows) {
        if (w.handle == icon.window) return wm::ProcessOfHandle(w.handle);
    }
    // An icon whose window is not in the list is reported under the calling process.
    return getpid();
}

std::string TrayJson() {
    std::string out = "[";
    bool first = true;
    const std::vector<wm::WindowRecord>& windows = wm::TopLevelWindows(false);
    for (const tray::Icon& icon : tray::Icons()) {
        if (!first) out += ",";
        first = false;
        out += "{\"pid\":" + std::to_string(IconProcess(icon, windows)) +
               ",\"id\":" + std::to_string(icon.id) + "}";
    }
    return out + "]";
}

std::string BoxJson() {
    std::optional<wm::BoxInfo> box = wm::OpenBox();
    if (!box) return "null";
    return "{\"caption\":" + Quote(box->caption) + ",\"text\":" + Quote(box->text) + "}";
}

// "null" means that no menu is open, "[]" that an open one has no items.
std::string MenuJson() {
    auto menu = wm::OpenMenu();
    if (!menu) return "null";
    std::string out = "[";
    for (size_t i = 0; i < menu->size(); ++i) {
        if (i) out += ",";
        out += "{\"id\":" + std::to_string((*menu)[i].id) + ",\"text\":" + Quote((*menu)[i].text) +
               "}";
    }
    return out + "]";
}

VerbOutcome Done(std::string text = {}) {
    return VerbOutcome{Reply{0, std::move(text), {}}, false};
}
VerbOutcome Failed(std::string text) {
    return VerbOutcome{Reply{1, std::move(text), {}}, false};
}
VerbOutcome BadArguments(std::string usage) {
    return VerbOutcome{Reply{2, "usage: " + std::move(usage), {}}, false};
}
// The empty reply has code 0; the flag makes RunDeviceVerb's caller hold it back until the window
// manager has dealt with the input.
VerbOutcome WhenIdle() {
    return VerbOutcome{Reply{}, true};
}

// The range is wider than the screen and includes negatives, so "tap -5 10" is parsed and then
// refused as off the screen rather than answered with the usage text.
bool ParseInt(const std::string& word, int* out) {
    return ParseNumber(word, out, -100000, 100000);
}

bool ParsePoint(const control::Request& r, int* x, int* y) {
    return r.words.size() == 3 && ParseInt(r.words[1], x) && ParseInt(r.words[2], y);
}

// A pen touches the screen or nothing: a point off it is refused, not clamped,
// so that a caller's mistake does not turn into a tap somewhere else.
VerbOutcome OffScreen(int x, int y) {
    return VerbOutcome{Reply{2,
                             "(" + std::to_string(x) + ", " + std::to_string(y) +
                                 ") is off the screen, which is " + std::to_string(ScreenWidth()) +
                                 "x" + std::to_string(ScreenHeight()),
                             {}},
                       false};
}

// Four verbs share this function. A "tap" meets both the first and the last condition, so it sends
// Down and then Up at the same point; the others send one event. Both checks come first, so a
// refused request sends nothing.
VerbOutcome Stylus(const control::Request& r) {
    int x = 0;
    int y = 0;
    const std::string& verb = r.words[0];
    if (!ParsePoint(r, &x, &y)) return BadArguments(verb + " X Y");
    if (!Contains(FullScreen(), x, y)) return OffScreen(x, y);
    if (verb == "tap" || verb == "down") wm::StylusEvent(wm::Stylus::Down, x, y);
    if (verb == "move") wm::StylusEvent(wm::Stylus::Move, x, y);
    if (verb == "tap" || verb == "up") wm::StylusEvent(wm::Stylus::Up, x, y);
    return WhenIdle();
}

VerbOutcome Ok(const control::Request& r) {
    if (r.words.size() != 1) return BadArguments("ok");
    // PressOk runs only if the bar shows the button, as the left side is tested first.
    if (IsEmpty(OkButtonArea()) || !wm::PressOk()) {
        return Failed("the navigation bar shows no ok button");
    }
    return WhenIdle();
}

VerbOutcome Key(const control::Request& r) {
    if (r.words.size() != 2 || r.words[1] != "escape") return BadArguments("key escape");
    wm::EscapeKey();
    return WhenIdle();
}

VerbOutcome Dismiss(const control::Request& r) {
    if (r.words.size() != 1) return BadArguments("dismiss");
    if (!wm::DismissBox()) return Failed("no message box is open");
    return WhenIdle();
}

// With no ID the first icon of the tray is tapped.
VerbOutcome TrayTap(const control::Request& r) {
    std::optional<UINT> id;
    if (r.words.size() > 2) return BadArguments("tray-tap [ID]");
    if (r.words.size() == 2) {
        int value = 0;
        // Negative numbers are refused before the cast, which would turn -1 into 4294967295.
        if (!ParseInt(r.words[1], &value) || value < 0) return BadArguments("tray-tap [ID]");
        id = static_cast<UINT>(value);
    }
    std::optional<size_t> index = tray::Find(id);
    if (!index) {
        return Failed(id ? "no tray icon has the id " + std::to_string(*id)
                         : std::string("the tray holds no icon"));
    }
    tray::Tap(*index);
    return WhenIdle();
}

// An item's text as the menu shows it: without the accelerator markers
// ("&&" shows an ampersand).
std::wstring Shown(std::wstring_view text) {
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&' && ++i == text.size()) break;
        out += text[i];
    }
    return out;
}

// Texts as a person types them: as shown, in any case.
bool SameAsTyped(std::wstring_view a, std::wstring_view b) {
    std::wstring x = Shown(a), y = Shown(b);
    return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                      [](wchar_t p, wchar_t q) { return std::towlower(p) == std::towlower(q); });
}

VerbOutcome MenuPick(const control::Request& r) {
    if (r.words.size() < 2) return BadArguments("menu-pick TEXT");
    std::string text = r.words[1];
    for (size_t i = 2; i < r.words.size(); ++i) text += " " + r.words[i];
    auto items = wm::OpenMenu();
    if (!items) return Failed("no popup menu is open");
    std::wstring wanted = FromUtf8(text);
    if (wm::PickMenuItem(wanted)) return WhenIdle();
    std::string listed;
    for (const wm::MenuItemInfo& item : *items) {
        if (SameAsTyped(item.text, wanted) && wm::PickMenuItem(item.text)) return WhenIdle();
        listed += (listed.empty() ? "" : ", ") + ToUtf8(Shown(item.text));
    }
    return Failed("the menu has no item \"" + text + "\"; its items are: " + listed);
}

VerbOutcome RotateVerb(const control::Request& r) {
    if (r.words.size() != 1) return BadArguments("rotate");
    Rotate();
    return WhenIdle();
}

VerbOutcome Screenshot(const control::Request&) {
    // The order matters: the windows are brought up to date, then composed, and only then is the
    // surface read. The reply's text gives width and height, which a reader needs to make sense of
    // the raw pixels in the blob.
    wm::SyncForQuery();
    ComposeNow();
    const Surface& s = ScreenSurface();
    VerbOutcome out = Done(std::to_string(s.width) + " " + std::to_string(s.height));
    // The hosts are little-endian, so the rows go out as they are.
    out.reply.blob.assign(reinterpret_cast<const char*>(s.data.data()), s.data.size());
    return out;
}

VerbOutcome ScreenSize(const control::Request&) {
    return Done(std::to_string(ScreenWidth()) + " " + std::to_string(ScreenHeight()));
}

using Verb = VerbOutcome (*)(const control::Request&);

// Built at the first call. An entry added here is both registered with the control server and
// found by RunDeviceVerb, with no second list to keep in step.
const std::map<std::string, Verb>& Verbs() {
    static const std::map<std::string, Verb> verbs = {
        {"status", [](const control::Request&) { return Done(StatusJson()); }},
        {"tap", Stylus},
        {"down", Stylus},
        {"move", Stylus},
        {"up", Stylus},
        {"ok", Ok},
        {"key", Key},
        {"dismiss", Dismiss},
        {"tray-tap", TrayTap},
        {"menu-pick", MenuPick},
        {"rotate", RotateVerb},
        {"screenshot", Screenshot},
        {"screen-size", ScreenSize},
    };
    return verbs;
}

}  // namespace

// The parts are JSON already and are joined as they are; a closed box or menu appears as null, so
// the keys are present in every status.
std::string StatusJson() {
    return "{\"screen\":[" + std::to_string(ScreenWidth()) + "," + std::to_string(ScreenHeight()) +
           "],\"windows\":" + WindowsJson() + ",\"tray\":" + TrayJson() + ",\"box\":" + BoxJson() +
           ",\"menu\":" + MenuJson() + "}";
}

VerbOutcome RunDeviceVerb(const control::Request& request) {
    // The verb functions read words[0] without a check of their own and rely on this one.
    if (request.words.empty()) return BadArguments("VERB ...");
    auto it = Verbs().find(request.words[0]);
    if (it == Verbs().end()) return BadArguments("unknown verb " + request.words[0]);
    return it->second(request);
}

void RegisterDeviceVerbs() {
    for (const auto& [verb, unused] : Verbs()) {
        // The same handler serves every verb, because the request carries its verb as the first
        // word.
        control::RegisterHandler(
            verb, [](const control::Request& request, control::PendingId pending) {
                VerbOutcome outcome = RunDeviceVerb(request);
                // Exactly one of the two branches takes over the pending request and its reply,
                // which is moved and must not be used afterwards.
                if (outcome.whenIdle) {
                    wm::ReplyWhenHandled(pending, std::move(outcome.reply), request.words[0]);
                } else {
                    control::Complete(pending, std::move(outcome.reply));
                }
            });
    }
}

}  // namespace sim::display
