// The table of verbs both builds of mirelo-device dispatch on and show in
// help, and the running of one command line.
#include <cstdio>

#include "words.h"

namespace mirelo_device {
namespace {

// Cuts a form at its first space: "render IN OUT [RECORD VOLUME]" gives "render". With no space,
// as in "codec", find gives npos and substr keeps the whole text.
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

// Built at the first call and not changed after, so the pointers Find returns stay valid. The
// build's own verbs come first and Find takes the first match, so one of them would win over a
// shared verb of the same name.
const std::vector<Verb>& Verbs() {
    static const std::vector<Verb> verbs = [] {
        std::vector<Verb> all = BuildsOwnVerbs();
        all.insert(
            all.end(),
            {
                {"codec", "print the wave driver's record and volume in hex", Codec},
                {"codec-set RECORD [VOLUME]", "set them: RECORD 18 hex digits, VOLUME 8", CodecSet},
                {"play [FILE]",
                 "play FILE (or the demo) through the codec, live, as the driver is set", Play},
                {"render IN OUT [RECORD VOLUME]", kRenderWhat, Render},
                {"response [--png FILE]", kResponseWhat, Response},
            });
        return all;
    }();
    return verbs;
}

std::vector<VerbHelp> VerbHelps() {
    std::vector<VerbHelp> helps;
    for (const Verb& verb : Verbs()) helps.push_back({verb.form, verb.what});
    return helps;
}

// A negative code from either Answer call means no question was asked and the run goes on. Both
// come before startDevice, so an answered question or an unknown verb starts nothing.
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
