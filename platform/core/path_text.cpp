/*
 * Shortens a path under $HOME by comparing components, without touching the disk.
 */
#include "core/path_text.h"

#include <cstdlib>

namespace sim::device {

std::string PathForPeople(const std::filesystem::path& path) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return path.string();
    std::filesystem::path base = std::filesystem::path(home).lexically_normal();
    // "/home/u/" keeps its final slash when normalised; its parent path is "/home/u".
    if (base.has_filename() == false && base != base.root_path()) base = base.parent_path();
    if (base == base.root_path()) return path.string();
    std::filesystem::path inside = path.lexically_relative(base);
    // With base "/home/u", "/home/ux" gives "../ux" and is returned whole.
    if (inside.empty() || *inside.begin() == "..") return path.string();
    if (inside == ".") return "~";
    return "~/" + inside.string();
}

}  // namespace sim::device
