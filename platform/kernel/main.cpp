// The process entry point of a program on the simulated device: the device is
// chosen from the environment, the program joins the device's server, then
// its WinMain runs and its result becomes the exit code. Started with
// control::kServerVariable set, the executable is the device's server
// instead (devserver/devserver.h).
#include <cstdlib>
#include <string>

#include "control/session.h"
#include "core/device.h"
#include "devserver/devserver.h"
#include "kernel/process.h"
#include "user/user.h"

int main(int argc, char** argv) {
    if (const char* listener = std::getenv(sim::control::kServerVariable)) {
        return sim::devserver::Run(std::atoi(listener));
    }
    sim::device::InitFromEnvironment();
    sim::kernel::StartProcess(argc, argv);
    sim::user::JoinDeviceServer();
    std::wstring commandLine;  // the program ignores it
    return WinMain(sim::kernel::OwnInstance(), nullptr, commandLine.data(), SW_SHOW);
}
