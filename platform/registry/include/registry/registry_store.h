// The device's registry as files in its home, shared by every process of the
// device and by mirelo-device.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sim::registry {

// HKEY_CURRENT_USER as a .reg text ("Windows Registry Editor Version 5.00").
// Fails, saying why in `error` in one line, when the registry cannot be read.
bool ExportCurrentUser(std::string* text, std::string* error);
// The same, or "" when the registry cannot be read.
std::string ExportCurrentUser();

// Merges a .reg file into the registry; `"name"=-` deletes a value. On
// failure nothing is changed and `error` says why in one line.
bool ImportFile(const std::filesystem::path& file, std::string* error);
// The same for .reg text already in memory (UTF-8, or UTF-16 with its mark).
bool ImportText(std::string_view text, std::string* error);

// Where HKEY_CURRENT_USER is kept: <home>/registry/HKCU.hive.
std::filesystem::path HiveFile();

}  // namespace sim::registry
