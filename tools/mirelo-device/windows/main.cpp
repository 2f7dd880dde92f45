// mirelo-device VERB [ARGS...] on Windows: the verbs of the device's wave
// driver and codec, from the table both builds share. The screen's verbs
// belong to the simulated device; here they are unknown.
#include <windows.h>

#include <cstdio>
#include <iterator>

#include "tool.h"
#include "win32/wave_home.h"

namespace mirelo_device_windows {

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

const std::vector<Verb>& BuildsOwnVerbs() {
    static const std::vector<Verb> none;
    return none;
}

const char* const kRenderWhat = "IN through the codec, fast, into OUT: WAV files";
const char* const kResponseWhat = "print the codec's mid and side response";

// The verbs of sound, as the Windows build has them.
int Play(const Args& args) {
    return mirelo_device_windows::Play(args);
}
int Render(const Args& args) {
    return mirelo_device_windows::Render(args);
}
int Response(const Args& args) {
    return mirelo_device_windows::Response(args);
}

void PrintHelp() {
    PrintVerbHelps(VerbHelps());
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
    int code = mirelo_device::RunCommand(words, [] {});
    std::fflush(stdout);
    return code;
}
