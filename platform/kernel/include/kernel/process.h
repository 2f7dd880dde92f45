// The calling process as a process of the device.
#pragma once

#include <string>

#include "sim/ce_api.h"

namespace sim::kernel {

// Joins the device named by the configuration: remembers the executable's
// path and starts serving the device's requests. Called by main().
void StartProcess(int argc, char** argv);

// Set in the environment of an executable of the device started to run as
// the device's server (the screen's owner) instead of its program; its value
// is the descriptor on which the server says that it listens.
constexpr const char* kDeviceServerVariable = "MIRELO_DEVICE_SERVER";

// Whether this executable can be started again as the device's server: its
// main() is the platform's, which looks for kDeviceServerVariable first.
void AllowDeviceServerFromThisExecutable();
bool CanStartDeviceServer();

// The instance handle that WinMain receives; GetModuleFileNameW answers for
// it as for a null module.
HINSTANCE OwnInstance();

// The full path of the running executable.
const std::wstring& OwnExecutablePath();

}  // namespace sim::kernel
