// mirelo-device VERB [ARGS...] on Windows: the verbs of the device's wave
// driver and codec. The screen's verbs belong to the simulated device; here
// they are refused with the list of the verbs there are.
#include <windows.h>

#include <cstdio>
#include <iterator>
#include <map>

#include "tool.h"
#include "win32/wave_home.h"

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

constexpr mirelo_device::VerbHelp kHelp[] = {
    {"codec", "print the wave driver's record and volume in hex"},
    {"codec-set RECORD [VOLUME]", "set them: RECORD 18 hex digits, VOLUME 8"},
    {"play [FILE]", "play FILE (or the demo) through the codec, live, as the driver is set"},
    {"render IN OUT [RECORD VOLUME]", "IN through the codec, fast, into OUT: WAV files"},
    {"response", "print the codec's mid and side response"},
};

int Run(const Args& words) {
    if (words.empty()) return BadArguments("no verb given");
    if (int code = mirelo_device::AnswerAboutTheTool(words); code >= 0) return code;
    auto verb = Verbs().find(words[0]);
    if (verb == Verbs().end()) return mirelo_device::UnknownVerb(words[0]);
    const Args args(words.begin() + 1, words.end());
    for (const mirelo_device::VerbHelp& help : kHelp) {
        if (std::string(help.form).substr(0, words[0].size() + 1) != words[0] + " " &&
            help.form != words[0]) {
            continue;
        }
        if (int code = mirelo_device::AnswerAboutTheVerb(help, args); code >= 0) return code;
    }
    return verb->second(args);
}

}  // namespace

std::string Utf8(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<size_t>(size - 1));
    return out;
}

std::string SystemMessage(unsigned long error) {
    wchar_t text[512] = {};
    DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       0, text, static_cast<DWORD>(std::size(text)), nullptr);
    while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r' ||
                          text[length - 1] == L'.' || text[length - 1] == L' ')) {
        text[--length] = L'\0';
    }
    if (length == 0) return "system error " + std::to_string(error) + ", which has no text here";
    return Utf8(text);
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

namespace mirelo_device {

void PrintHelp() {
    PrintVerbHelps(
        {std::begin(mirelo_device_windows::kHelp), std::end(mirelo_device_windows::kHelp)});
    std::printf("The device's home is %%LOCALAPPDATA%%\\Mirelo\\device unless it is named.\n");
}

std::string HomeForPeople() {
    return ce_shim::DeviceHome().string();
}

}  // namespace mirelo_device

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
