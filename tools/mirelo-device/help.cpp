// What `mirelo-device --help` prints, and the forms of the usage line.
#include <algorithm>
#include <cstdio>
#include <string>

#include "tool.h"

namespace mirelo_device {
namespace {

std::string NameOf(const char* form) {
    std::string text = form;
    return text.substr(0, text.find(' '));
}

}  // namespace

const std::vector<VerbHelp>& VerbHelps() {
    static const std::vector<VerbHelp> helps = {
        {"status", "print the screen, windows, tray, message box and menu as one JSON object"},
        {"wait [SECONDS]", "wait until a program shows a window (5 s unless told)"},
        {"tap X Y", "stylus down and up at (X, Y), in screen pixels"},
        {"down X Y", "stylus down at (X, Y)"},
        {"move X Y", "stylus move to (X, Y)"},
        {"up X Y", "stylus up at (X, Y)"},
        {"drag X1 Y1 X2 Y2 [STEPS]", "stylus down, STEPS moves (10 unless told), up"},
        {"ok", "tap the navigation bar's \"ok\""},
        {"key escape", "press the Escape key"},
        {"dismiss", "press OK in the open message box"},
        {"tray-tap [ID]", "tap the tray icon (the first, or the one with that id)"},
        {"menu-pick TEXT", "choose the item with that text in the open popup menu"},
        {"rotate", "turn the screen between portrait and landscape"},
        {"screenshot FILE", "write the whole screen as a PNG file"},
        {"codec", "print the wave driver's record and volume in hex"},
        {"codec-set RECORD [VOLUME]", "set them: RECORD 18 hex digits, VOLUME 8"},
        {"fault wav1 MODE", "the wave driver from now on: none, absent, refuse-read, refuse-write"},
        {"reg", "print the registry's HKEY_CURRENT_USER as a .reg file"},
        {"reg-import FILE", "merge a .reg file into the registry"},
        {"play [FILE]", "play FILE (or the demo) through the codec, live, as the driver is set"},
        {"render IN OUT [RECORD VOLUME]", "run IN through the codec as fast as it can into OUT"},
        {"response [--png FILE]", "print the codec's mid and side response; plot it as PNG"},
    };
    return helps;
}

std::string VerbForms() {
    std::string forms;
    for (const VerbHelp& help : VerbHelps())
        forms += (forms.empty() ? "" : " | ") + std::string(help.form);
    return forms;
}

void PrintHelp(const std::vector<std::string>& verbNames) {
    size_t column = 0;
    for (const VerbHelp& help : VerbHelps())
        column = std::max(column, std::string(help.form).size());
    std::printf("usage: mirelo-device VERB [ARGS...], on the device MIRELO_DEVICE_HOME names\n");
    std::vector<std::string> described;
    for (const VerbHelp& help : VerbHelps()) {
        std::printf("  %-*s  %s\n", static_cast<int>(column), help.form, help.what);
        described.push_back(NameOf(help.form));
    }
    for (const std::string& name : verbNames) {
        if (std::find(described.begin(), described.end(), name) == described.end()) {
            std::printf("  %s\n", name.c_str());
        }
    }
    std::printf("  %-*s  %s\n", static_cast<int>(column), "--help, --version",
                "print this, or the version");
}

}  // namespace mirelo_device
