// Modules the device loads only when a call needs what they bring (the host's
// window and sound libraries, the tool's sound-file and plotting libraries).
#pragma once

#include <filesystem>
#include <string>

namespace sim {

// Where the module `name` is: beside the running program, or, for a program
// run from elsewhere than the folder it was built into, in `builtDir`.
std::filesystem::path ModulePath(const char* name, const char* builtDir);

// Loads the module at `path` and returns its function `entry`; the module
// stays loaded for the life of the process. Null when the module cannot be
// loaded, with `loaderError` saying why, or when it has no such function,
// with `loaderError` left empty.
void* LoadModuleEntry(const std::filesystem::path& path, const char* entry,
                      std::string* loaderError);

}  // namespace sim
