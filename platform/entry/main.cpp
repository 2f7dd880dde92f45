// The process entry point of a program on the simulated device: the device is
// chosen from the environment, the program joins the device's server (which
// it starts when the device has none, devserver/devserver.h), then its WinMain
// runs and its result becomes the exit code.
#include <cstdio>
#include <string>

#include "arguments.h"
#include "core/device.h"
#include "devserver/devserver.h"
#include "kernel/process.h"
#include "user/user.h"

int main(int argc, char** argv) {
    const sim::entry::ArgumentsAnswer answer = sim::entry::AnswerArguments(
        sim::entry::ProgramName(argc > 0 ? argv[0] : "mirelo"), {argv + (argc > 0), argv + argc});
    if (answer.exitCode >= 0) {
        std::fputs(answer.out.c_str(), stdout);
        std::fputs(answer.err.c_str(), stderr);
        return answer.exitCode;
    }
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
