// mirelo-device VERB [ARGS...]: the verbs, and the messages common to them.
#include <cstdio>
#include <functional>
#include <map>

#include "tool.h"

namespace mirelo_device {
namespace {

constexpr const char* kVerbs =
    "status | tap X Y | down X Y | move X Y | up X Y | drag X1 Y1 X2 Y2 [STEPS] | ok | "
    "key escape | dismiss | tray-tap [ID] | menu-pick TEXT | rotate | screenshot FILE | codec | "
    "codec-set RECORD [VOLUME] | fault wav1 none|absent|refuse-read|refuse-write | reg | "
    "reg-import FILE";

using Verb = std::function<int(const Args&)>;

const std::map<std::string, Verb>& Verbs() {
    static const std::map<std::string, Verb> verbs = {
        {"status", Status},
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

int RunCommand(const Args& words, void (*startDevice)()) {
    if (words.empty()) return Usage(kVerbs);
    auto verb = Verbs().find(words[0]);
    if (verb == Verbs().end()) return Usage(kVerbs);
    startDevice();
    int code = verb->second(Args(words.begin() + 1, words.end()));
    std::fflush(stdout);
    return code;
}

}  // namespace mirelo_device
