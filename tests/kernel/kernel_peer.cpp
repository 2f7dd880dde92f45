// A second process of the device for the kernel tests.
//   kernel_peer mutex NAME [COUNT]
//                            prints "ready", waits for standard input to end
//                            (the start signal shared by racing peers), creates
//                            the named mutex (or COUNT of them, NAME0, NAME1...),
//                            prints "new" or "existed" for each, holds them
//   kernel_peer start NAME   joins the device, creates the named mutex, prints
//                            "new" or "existed" and returns from main with the
//                            handle still open, as a second copy of a program
//                            that finds the first one running ends
//   kernel_peer serve        joins the device and serves its requests
//   kernel_peer terminate N  joins the device, writes unflushed output, then
//                            TerminateProcess(N)
//   kernel_peer return N     joins the device and returns N from main
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "control/control.h"
#include "core/device.h"
#include "kernel/process.h"

namespace {

void WaitForEndOfInput() {
    char byte;
    while (::read(0, &byte, 1) > 0) {
    }
}

const char* CreateNamed(const std::string& name) {
    std::wstring wide(name.begin(), name.end());
    HANDLE mutex = CreateMutexW(nullptr, FALSE, wide.c_str());
    DWORD error = GetLastError();
    if (mutex == nullptr) return "failed";
    return error == ERROR_ALREADY_EXISTS ? "existed" : "new";
}

int HoldMutexes(const std::string& name, int count) {
    std::printf("ready\n");
    std::fflush(stdout);
    WaitForEndOfInput();
    std::vector<const char*> results;
    if (count == 0) results.push_back(CreateNamed(name));
    for (int i = 0; i < count; ++i) results.push_back(CreateNamed(name + std::to_string(i)));
    for (const char* result : results) std::printf("%s\n", result);
    std::fflush(stdout);
    for (;;) ::pause();
}

int Serve(int argc, char** argv) {
    sim::kernel::StartProcess(argc, argv);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) sim::control::Pump(-1);
}

}  // namespace

int main(int argc, char** argv) {
    sim::device::InitFromEnvironment();
    std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "mutex" && (argc == 3 || argc == 4)) {
        return HoldMutexes(argv[2], argc == 4 ? std::atoi(argv[3]) : 0);
    }
    if (verb == "serve") return Serve(argc, argv);
    if (verb == "start" && argc == 3) {
        sim::kernel::StartProcess(argc, argv);
        std::printf("%s\n", CreateNamed(argv[2]));
        return 0;
    }
    if (verb == "return" && argc == 3) {
        sim::kernel::StartProcess(argc, argv);
        return std::atoi(argv[2]);
    }
    if (verb == "terminate" && argc == 3) {
        sim::kernel::StartProcess(argc, argv);
        std::printf("unflushed");
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(std::atoi(argv[2])));
        return 99;
    }
    std::fprintf(
        stderr,
        "usage: kernel_peer mutex NAME [COUNT] | start NAME | serve | terminate CODE | return "
        "CODE\n");
    return 2;
}
