// Paths as a person at a terminal reads and types them.
#pragma once

#include <filesystem>
#include <string>

namespace sim::device {

// The path with "~" for the user's home folder ($HOME) when it lies under it,
// the path itself otherwise.
std::string PathForPeople(const std::filesystem::path& path);

}  // namespace sim::device
