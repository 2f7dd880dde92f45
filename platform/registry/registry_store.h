// The device's registry as files in its home, shared by every process of the
// device and by mirelo-device.
#pragma once

#include <filesystem>
#include <string>

namespace sim::registry {

// HKEY_CURRENT_USER as a .reg text ("Windows Registry Editor Version 5.00").
std::string ExportCurrentUser();

// Merges a .reg file into the registry; `"name"=-` deletes a value. On
// failure nothing is changed and `error` says why in one line.
bool ImportFile(const std::filesystem::path& file, std::string* error);

}  // namespace sim::registry
