// Opening the device's home and its private folders, checked on the way.
#pragma once

#include <filesystem>
#include <string>

#include "core/unique_fd.h"

namespace sim::device {

// The home, made with mode 0700 where missing, opened once every folder on
// the way from "/" passed: none may be another user's (but root's), nor open
// to other users' writes unless sticky with the next folder down root's or
// ours; the home itself is ours and no one else may write in it. A link on
// the way is followed from its checked folder. On refusal, an invalid
// descriptor and `*error` in one line naming the folder.
UniqueFd OpenHome(const std::filesystem::path& home, std::string* error);

// A folder of the device's directly in the home (its last component of
// `path` names it), made private when missing, never a link, and refused
// when another user may look in.
UniqueFd OpenPrivateFolder(int home, const std::filesystem::path& path, std::string* error);

}  // namespace sim::device
