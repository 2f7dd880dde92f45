// HKEY_CURRENT_USER in the device's home: one hive file, replaced whole on
// every change, and a lock file that serialises the processes of the device.
#pragma once

#include <filesystem>
#include <functional>

#include "hive.h"

namespace sim::registry {

std::filesystem::path HiveFile();

// The hive as it is on disk now (empty when there is none yet). A hive that
// cannot be read is set aside first.
Hive LoadHive();

// Reads the hive fresh and hands it to `change` while holding the device's
// registry lock against every other reader and writer. If `change` returns
// true, the new hive is on disk before this returns. Fails, leaving the file
// as it was, when the hive cannot be locked, read or written.
bool UpdateHive(const std::function<bool(Hive&)>& change);

}  // namespace sim::registry
