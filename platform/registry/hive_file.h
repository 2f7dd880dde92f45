// HKEY_CURRENT_USER in the device's home: one hive file, replaced whole on
// every change, and a lock file that serialises the processes of the device.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "hive.h"

namespace sim::registry {

std::filesystem::path HiveFile();

// The hive as it is on disk now (empty when there is none yet). A hive that
// cannot be decoded is set aside first. Null, with a one-line warning, when
// the file is there but cannot be read: the registry is not empty then.
// Failures are said in `*error`, or on standard error when it is null.
// The decoded hive is kept while its file stays the same: the file's
// identity and a generation every writer advances under the lock tell, so
// that another process's change is seen at the next call.
std::shared_ptr<const Hive> LoadHive(std::string* error = nullptr);

enum class Update {
    Done,      // changed and on disk, or nothing to change
    TooLarge,  // the changed hive would be larger than a hive may be
    Failed,    // the hive could not be locked, read or written
};

// Reads the hive fresh and hands it to `change` while holding the device's
// registry lock against every other reader and writer. If `change` returns
// true, the new hive is on disk before this returns. Unless it is Done, the
// file is left as it was. Failures are said as LoadHive says them.
Update UpdateHive(const std::function<bool(Hive&)>& change, std::string* error = nullptr);

// Writes "<program>: warning: <message>" on standard error.
void Warn(const std::string& message);

}  // namespace sim::registry
