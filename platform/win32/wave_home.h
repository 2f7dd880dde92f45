// The device's home on Windows: the folder that keeps the wave driver's
// state between runs.
#pragma once

#include <filesystem>

namespace ce_shim {

// MIRELO_DEVICE_HOME when it is set and not empty, else
// %LOCALAPPDATA%\Mirelo\device (the user profile's AppData\Local when that
// variable is missing); looked up once.
const std::filesystem::path& DeviceHome();

}  // namespace ce_shim
