// mirelo-device VERB [ARGS...] on Windows: the verbs of the device's wave
// driver and codec. The screen's verbs belong to the simulated device; here
// they are refused with the list of the verbs there are.
#include <windows.h>

#include <cstdio>
#include <map>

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
    {"render IN OUT [RECORD VOLUME]", "run IN through the codec as fast as it can into OUT"},
    {"response", "print the codec's mid and side response"},
};

std::string Forms() {
    std::string forms;
    for (const VerbHelp& verb : kHelp)
        forms += (forms.empty() ? "" : " | ") + std::string(verb.form);
    return forms;
}

void PrintHelp() {
    std::printf("usage: mirelo-device VERB [ARGS...]\n\n");
    for (const VerbHelp& verb : kHelp) std::printf("  %-32s %s\n", verb.form, verb.what);
    std::printf("\nThe device's home: MIRELO_DEVICE_HOME, or %%LOCALAPPDATA%%\\Mirelo\\device.\n");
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
    if (words.empty()) return Usage(Forms());
    const std::string& word = words[0];
    if (word == "--help" || word == "-h" || word == "help" || word == "--version") {
        if (words.size() > 1) return Usage(Forms());
        if (word == "--version") {
            std::printf("mirelo-device %s\n", MIRELO_VERSION);
        } else {
            PrintHelp();
        }
        return kDone;
    }
    auto verb = Verbs().find(word);
    if (verb == Verbs().end()) return Usage(Forms());
    return verb->second(Args(words.begin() + 1, words.end()));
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
