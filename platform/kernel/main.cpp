// The process entry point of a program on the simulated device: the device is
// chosen from the environment, then the program's WinMain runs and its result
// becomes the exit code.
#include <string>

#include "core/device.h"
#include "kernel/process.h"

int main(int argc, char** argv) {
    sim::device::InitFromEnvironment();
    sim::kernel::StartProcess(argc, argv);
    std::wstring commandLine;  // the program ignores it
    return WinMain(sim::kernel::OwnInstance(), nullptr, commandLine.data(), SW_SHOW);
}
