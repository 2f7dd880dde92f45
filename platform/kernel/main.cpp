// The process entry point of a program on the simulated device: the device is
// chosen from the environment, the program joins the device's server (which
// it starts when the device has none, devserver/devserver.h), then its WinMain
// runs and its result becomes the exit code.
#include <string>

#include "core/device.h"
#include "devserver/devserver.h"
#include "kernel/process.h"
#include "user/user.h"

int main(int argc, char** argv) {
    sim::device::InitFromEnvironment();
    sim::kernel::StartProcess(argc, argv);
    sim::user::JoinDeviceServer(sim::devserver::Run);
    std::wstring commandLine;  // the program ignores it
    return WinMain(sim::kernel::OwnInstance(), nullptr, commandLine.data(), SW_SHOW);
}
