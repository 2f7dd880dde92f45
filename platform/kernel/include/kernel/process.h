// The calling process as a process of the device.
#pragma once

#include <string>

#include "sim/ce_api.h"

namespace sim::kernel {

// Joins the device named by the configuration: remembers the executable's
// path and starts serving the device's requests. Called by main().
void StartProcess(int argc, char** argv);

// The instance handle that WinMain receives; GetModuleFileNameW answers for
// it as for a null module.
HINSTANCE OwnInstance();

// The full path of the running executable.
const std::wstring& OwnExecutablePath();

}  // namespace sim::kernel
