// The simulated device's own verbs (its screen, its registry, the driver's
// faults), what its render and response do, and its home in messages.
#include <cstdio>

#include "core/device.h"
#include "core/path_text.h"
#include "tool.h"

namespace mirelo_device {

// A const pointer at namespace scope is private to its file unless an earlier declaration says
// extern, so this text and the next need one before other files can link to them.
const char* const kRenderWhat =
    "IN through the codec, fast, into OUT: .wav .flac .ogg .opus .mp3, or -";
const char* const kResponseWhat = "print the codec's mid and side response; plot it as PNG";

// Help lists them in this order.
const std::vector<Verb>& BuildsOwnVerbs() {
    // Built on the first call and kept until the program exits, so the returned reference stays
    // valid. Each entry holds the usage, its description and a handler taking only the arguments.
    // Point and Plain serve several verbs, so a lambda supplies the name, which is also the first
    // word sent to the program: "tap 3 4" becomes the request {"tap", "3", "4"}.
    static const std::vector<Verb> verbs = {
        {"status", "print the screen, windows, tray, message box and menu as one JSON object",
         Status},
        {"wait [SECONDS]", "wait until a program shows a window (5 s unless told)", Wait},
        {"tap X Y", "stylus down and up at (X, Y), in screen pixels",
         [](const Args& a) { return Point("tap", a); }},
        {"down X Y", "stylus down at (X, Y)", [](const Args& a) { return Point("down", a); }},
        {"move X Y", "stylus move to (X, Y)", [](const Args& a) { return Point("move", a); }},
        {"up X Y", "stylus up at (X, Y)", [](const Args& a) { return Point("up", a); }},
        {"drag X1 Y1 X2 Y2 [STEPS]", "stylus down, STEPS moves (10 unless told), up", Drag},
        {"ok", "tap the navigation bar's \"ok\"", [](const Args& a) { return Plain("ok", a); }},
        {"key escape", "press the Escape key", Key},
        {"dismiss", "press OK in the open message box",
         [](const Args& a) { return Plain("dismiss", a); }},
        {"tray-tap [ID]", "tap the tray icon (the first, or the one with that id)", TrayTap},
        {"menu-pick TEXT", "choose the item with that text in the open popup menu", MenuPick},
        {"rotate", "turn the screen between portrait and landscape",
         [](const Args& a) { return Plain("rotate", a); }},
        {"screenshot FILE", "write the whole screen as a PNG file", Screenshot},
        {"fault wav1 MODE", "the wave driver from now on: none, absent, refuse-read, refuse-write",
         Fault},
        {"reg", "print the registry's HKEY_CURRENT_USER as a .reg file", Reg},
        {"reg-import FILE", "merge a .reg file into the registry", RegImport},
    };
    return verbs;
}

// Ask stores this result as its answer code in two cases: when no process owns the display, and
// when the owner it found turns out to be unreachable.
int NoProgram() {
    return Fail("no program is running on the device at " + HomeForPeople());
}

// Reads the current configuration on each call rather than keeping a copy. The result is wording
// for messages, not a path to open.
std::string HomeForPeople() {
    return sim::device::PathForPeople(sim::device::Current().home);
}

}  // namespace mirelo_device
