// mirelo-device VERB [ARGS...]: the verbs, what each does, and the messages
// common to them.
#include <cstdio>
#include <functional>

#include "core/device.h"
#include "core/path_text.h"
#include "tool.h"

namespace mirelo_device {
namespace {

struct Verb {
    const char* form;  // its name, then its arguments
    const char* what;
    std::function<int(const Args&)> run;
};

// Help lists them in this order.
const std::vector<Verb>& Verbs() {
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
        {"codec", "print the wave driver's record and volume in hex", Codec},
        {"codec-set RECORD [VOLUME]", "set them: RECORD 18 hex digits, VOLUME 8", CodecSet},
        {"fault wav1 MODE", "the wave driver from now on: none, absent, refuse-read, refuse-write",
         Fault},
        {"reg", "print the registry's HKEY_CURRENT_USER as a .reg file", Reg},
        {"reg-import FILE", "merge a .reg file into the registry", RegImport},
        {"play [FILE]", "play FILE (or the demo) through the codec, live, as the driver is set",
         Play},
        {"render IN OUT [RECORD VOLUME]",
         "IN through the codec, fast, into OUT: .wav .flac .ogg .opus .mp3, or -", Render},
        {"response [--png FILE]", "print the codec's mid and side response; plot it as PNG",
         Response},
    };
    return verbs;
}

std::string NameOf(const char* form) {
    std::string text = form;
    return text.substr(0, text.find(' '));
}

const Verb* Find(const std::string& name) {
    for (const Verb& verb : Verbs()) {
        if (NameOf(verb.form) == name) return &verb;
    }
    return nullptr;
}

}  // namespace

std::vector<VerbHelp> VerbHelps() {
    std::vector<VerbHelp> helps;
    for (const Verb& verb : Verbs()) helps.push_back({verb.form, verb.what});
    return helps;
}

int NoProgram() {
    return Fail("no program is running on the device at " + HomeForPeople());
}

std::string HomeForPeople() {
    return sim::device::PathForPeople(sim::device::Current().home);
}

int RunCommand(const Args& words, void (*startDevice)()) {
    if (words.empty()) return BadArguments("no verb given");
    if (int code = AnswerAboutTheTool(words); code >= 0) return code;
    const Verb* verb = Find(words[0]);
    if (verb == nullptr) return UnknownVerb(words[0]);
    const Args args(words.begin() + 1, words.end());
    if (int code = AnswerAboutTheVerb({verb->form, verb->what}, args); code >= 0) return code;
    startDevice();
    int code = verb->run(args);
    std::fflush(stdout);
    return code;
}

}  // namespace mirelo_device
