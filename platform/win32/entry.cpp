// The process's entry: the run-time start-up calls wWinMain (the build links
// with -municode). Asked for its version or its usage, the program answers on
// the console or the pipe it was started from and ends; otherwise everything
// goes to the program's WinMain in the handheld's form (compiled as
// ShimProgramMain, see ce_shim.h), whose result is the exit code.
#include <string>
#include <vector>

#include "arguments.h"
#include "ceplatform.h"

namespace {

std::string Utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<size_t>(size - 1));
    return out;
}

std::wstring Wide(const std::string& text) {
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// A program of the window subsystem gets no console of its own: its standard
// handles are what the starter redirected them to, if anything, else the
// starter's console is borrowed.
void Say(DWORD which, const std::string& text) {
    if (text.empty()) return;
    HANDLE out = GetStdHandle(which);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) {
        AttachConsole(ATTACH_PARENT_PROCESS);
        out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
        if (out == INVALID_HANDLE_VALUE) return;
    }
    DWORD mode = 0, written = 0;
    if (GetConsoleMode(out, &mode)) {
        std::wstring wide = Wide(text);
        WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
        WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
}

}  // namespace

extern "C" int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine,
                               int showCommand) {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words != nullptr && count > 1) {
        std::vector<std::string> arguments;
        for (int i = 1; i < count; ++i) arguments.push_back(Utf8(words[i]));
        const sim::entry::ArgumentsAnswer answer =
            sim::entry::AnswerArguments(sim::entry::ProgramName(Utf8(words[0])), arguments);
        LocalFree(words);
        if (answer.exitCode >= 0) {
            Say(STD_OUTPUT_HANDLE, answer.out);
            Say(STD_ERROR_HANDLE, answer.err);
            return answer.exitCode;
        }
    } else if (words != nullptr) {
        LocalFree(words);
    }
    return ShimProgramMain(instance, previous, commandLine, showCommand);
}
