// The process entry point of a program on the simulated device: the device is
// chosen from the environment, then the program's WinMain runs and its result
// becomes the exit code. Started with the device-server variable set, the
// executable is the device's server instead (see devserver/devserver.h).
#include <cstdlib>
#include <string>

#include "core/device.h"
#include "devserver/devserver.h"
#include "kernel/process.h"

int main(int argc, char** argv) {
    if (const char* ready = std::getenv(sim::kernel::kDeviceServerVariable)) {
        return sim::devserver::Run(std::atoi(ready));
    }
    sim::device::InitFromEnvironment();
    sim::kernel::StartProcess(argc, argv);
    sim::kernel::AllowDeviceServerFromThisExecutable();
    std::wstring commandLine;  // the program ignores it
    return WinMain(sim::kernel::OwnInstance(), nullptr, commandLine.data(), SW_SHOW);
}
