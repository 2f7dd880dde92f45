// The process entry point of a program on the simulated device: the device is
// chosen from the environment, the program joins the device's server (which
// it starts when the device has none, devserver/devserver.h), then its WinMain
// runs and its result becomes the exit code.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/device.h"
#include "devserver/devserver.h"
#include "kernel/process.h"
#include "user/user.h"

namespace {

// A program on the device takes no arguments; the host's conventions for
// asking its version or its usage are answered here, anything else refused.
// Returns the exit code when the process is to end at once, -1 to start.
int AnswerArguments(int argc, char** argv) {
    if (argc < 2) return -1;
    const char* slash = std::strrchr(argv[0], '/');
    const char* name = slash ? slash + 1 : argv[0];
    bool version = std::strcmp(argv[1], "--version") == 0;
    bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
    if (argc == 2 && version) {
        std::printf("%s %s\n", name, MIRELO_VERSION);
        return 0;
    }
    if (argc == 2 && help) {
        std::printf(
            "usage: %s [--help | --version]\n"
            "starts the program on the device that the MIRELO_DEVICE_* variables choose\n",
            name);
        return 0;
    }
    if (version || help) {
        // The option is right; what was typed after it is the word in excess.
        std::fprintf(stderr,
                     "%s: unexpected argument '%s' after '%s' (usage: %s [--help | --version])\n",
                     name, argv[2], argv[1], name);
    } else {
        std::fprintf(stderr, "%s: unknown argument '%s' (usage: %s [--help | --version])\n", name,
                     argv[1], name);
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (int code = AnswerArguments(argc, argv); code >= 0) return code;
    sim::device::InitFromEnvironment();
    // The server first: a program that can have none ends before it sets
    // anything else up, with the one line that says why.
    sim::user::JoinDeviceServer(sim::devserver::Run);
    sim::kernel::StartProcess(argc, argv);
    std::wstring commandLine;  // the program ignores it
    int code = WinMain(sim::kernel::OwnInstance(), nullptr, commandLine.data(), SW_SHOW);
    if (const std::string& note = sim::kernel::StartNote(); !note.empty()) {
        std::fprintf(stderr, "%s\n", note.c_str());
    }
    return code;
}
