// mirelo-device VERB [ARGS...] on Windows: the verbs of the device's wave
// driver and codec. The screen's verbs belong to the simulated device; here
// they are refused with the list of the verbs there are.
#include <windows.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "tool.h"

namespace mirelo_device_windows {
namespace {

using Verb = int (*)(const Args&);

const std::map<std::string, Verb>& Verbs() {
    static const std::map<std::string, Verb> verbs = {
        {"codec", Codec},   {"codec-set", CodecSet}, {"play", Play},
        {"render", Render}, {"response", Response},
    };
    return verbs;
}

struct VerbHelp {
    const char* form;
    const char* what;
};

constexpr VerbHelp kHelp[] = {
    {"codec", "print the wave driver's record and volume in hex"},
    {"codec-set RECORD [VOLUME]", "set them: RECORD 18 hex digits, VOLUME 8"},
    {"play [FILE]", "play FILE (or the demo) through the codec, live, as the driver is set"},
    {"render IN OUT [RECORD VOLUME]", "IN through the codec, fast, into OUT: WAV files"},
    {"response", "print the codec's mid and side response"},
};

void PrintHelp() {
    size_t column = std::string("--help, --version").size();
    for (const VerbHelp& verb : kHelp) column = std::max(column, std::string(verb.form).size());
    std::printf("usage: mirelo-device VERB [ARGS...], on the device MIRELO_DEVICE_HOME names\n");
    for (const VerbHelp& verb : kHelp) {
        std::printf("  %-*s  %s\n", static_cast<int>(column), verb.form, verb.what);
    }
    std::printf("  %-*s  %s\n", static_cast<int>(column), "--help, --version",
                "print this, or the version");
    std::printf("The device's home is %%LOCALAPPDATA%%\\Mirelo\\device unless it is named.\n");
}

// "X and Y", "IN, OUT and RECORD".
std::string Listed(const std::vector<std::string>& words) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += i + 1 == words.size() ? " and " : ", ";
        text += words[i];
    }
    return text;
}

std::string CountProblem(const std::string& form, size_t given) {
    std::istringstream words(form);
    std::string name, word;
    words >> name;
    std::vector<std::string> required, all;
    bool optional = false;
    while (words >> word) {
        optional = optional || word[0] == '[';
        std::string bare;
        for (char c : word) {
            if (c != '[' && c != ']') bare += c;
        }
        if (!optional) required.push_back(bare);
        all.push_back(bare);
    }
    if (all.empty()) return name + " takes no arguments";
    if (given < required.size()) return name + " needs " + Listed(required);
    if (given > all.size()) return name + " takes at most " + Listed(all);
    return name + " takes " + form.substr(name.size() + 1) + ", not " + std::to_string(given) +
           " arguments";
}

std::string Utf8(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<size_t>(size - 1));
    return out;
}

int Run(const Args& words) {
    if (words.empty()) return BadArguments("no verb given");
    const std::string& word = words[0];
    if (word == "--help" || word == "-h" || word == "help" || word == "--version") {
        if (words.size() > 1) {
            return BadArguments(word + " takes no arguments, not '" + words[1] + "'");
        }
        if (word == "--version") {
            std::printf("mirelo-device %s\n", MIRELO_VERSION);
        } else {
            PrintHelp();
        }
        return kDone;
    }
    auto verb = Verbs().find(word);
    if (verb == Verbs().end()) {
        const bool option = !word.empty() && word[0] == '-';
        return BadArguments((option ? "unknown option '" : "unknown verb '") + word + "'");
    }
    return verb->second(Args(words.begin() + 1, words.end()));
}

}  // namespace

int BadArguments(const std::string& problem) {
    std::fprintf(stderr, "mirelo-device: %s; see mirelo-device --help\n", problem.c_str());
    return kBadArguments;
}

int WrongCount(const std::string& form, size_t given) {
    return BadArguments(CountProblem(form, given));
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "mirelo-device: %s\n", message.c_str());
    return kFailed;
}

std::wstring Wide(const std::string& utf8) {
    int size = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    if (size <= 1) return {};
    std::wstring out(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), size);
    out.resize(static_cast<size_t>(size - 1));
    return out;
}

}  // namespace mirelo_device_windows

int wmain(int argc, wchar_t** argv) {
    // The messages carry UTF-8 (the settings' words have a few non-ASCII
    // signs); a console shows them as such.
    SetConsoleOutputCP(CP_UTF8);
    mirelo_device_windows::Args words;
    for (int i = 1; i < argc; ++i) words.push_back(mirelo_device_windows::Utf8(argv[i]));
    int code = mirelo_device_windows::Run(words);
    std::fflush(stdout);
    return code;
}
