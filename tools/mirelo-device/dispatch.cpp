// mirelo-device VERB [ARGS...]: the verbs, and the messages common to them;
// help.cpp says what each does.
#include <cstdio>
#include <functional>
#include <map>

#include "core/device.h"
#include "core/path_text.h"
#include "tool.h"

namespace mirelo_device {
namespace {

using Verb = std::function<int(const Args&)>;

const std::map<std::string, Verb>& Verbs() {
    static const std::map<std::string, Verb> verbs = {
        {"status", Status},
        {"wait", Wait},
        {"tap", [](const Args& a) { return Point("tap", a); }},
        {"down", [](const Args& a) { return Point("down", a); }},
        {"move", [](const Args& a) { return Point("move", a); }},
        {"up", [](const Args& a) { return Point("up", a); }},
        {"drag", Drag},
        {"ok", [](const Args& a) { return Plain("ok", a); }},
        {"key", Key},
        {"dismiss", [](const Args& a) { return Plain("dismiss", a); }},
        {"tray-tap", TrayTap},
        {"menu-pick", MenuPick},
        {"rotate", [](const Args& a) { return Plain("rotate", a); }},
        {"screenshot", Screenshot},
        {"codec", Codec},
        {"codec-set", CodecSet},
        {"fault", Fault},
        {"reg", Reg},
        {"reg-import", RegImport},
        {"play", Play},
        {"render", Render},
        {"response", Response},
    };
    return verbs;
}

}  // namespace

int Usage(const std::string& form) {
    std::fprintf(stderr, "usage: mirelo-device %s\n", form.c_str());
    return kBadArguments;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "mirelo-device: %s\n", message.c_str());
    return kFailed;
}

int NoProgram() {
    return Fail("no program is running on the device at " +
                sim::device::PathForPeople(sim::device::Current().home));
}

namespace {

// --help, -h, help and --version, which need no device; -1 for anything else.
int AnswerAboutTheTool(const Args& words) {
    const std::string& word = words[0];
    bool help = word == "--help" || word == "-h" || word == "help";
    bool version = word == "--version";
    if (!help && !version) return -1;
    if (words.size() > 1) return Usage(VerbForms());
    if (version) {
        std::printf("mirelo-device %s\n", MIRELO_VERSION);
    } else {
        std::vector<std::string> names;
        for (const auto& [name, verb] : Verbs()) names.push_back(name);
        PrintHelp(names);
    }
    return kDone;
}

}  // namespace

int RunCommand(const Args& words, void (*startDevice)()) {
    if (words.empty()) return Usage(VerbForms());
    if (int code = AnswerAboutTheTool(words); code >= 0) return code;
    auto verb = Verbs().find(words[0]);
    if (verb == Verbs().end()) return Usage(VerbForms());
    startDevice();
    int code = verb->second(Args(words.begin() + 1, words.end()));
    std::fflush(stdout);
    return code;
}

}  // namespace mirelo_device
