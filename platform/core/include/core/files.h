// The device's files, each reached beneath a folder descriptor and never
// through a symbolic link: once the home is open, nothing another process
// renames, swaps or plants on the way can lead a read or a write elsewhere.
// Names are relative ("registry/HKCU.hive"), without "." or "..".
//
// A link found where the device keeps a file of its own is refused: the call
// fails with ELOOP and, unless the caller says it itself, one line on
// standard error names it (once per name in a process).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "core/unique_fd.h"

namespace sim::files {

// `name` beneath the folder `dir`, opened with `flags` (O_CLOEXEC and
// O_NOFOLLOW are always added; O_CREAT makes the file with `mode`). An
// invalid descriptor on failure, with errno set.
enum class OnLink { Report, Quiet };
UniqueFd OpenBeneath(int dir, std::string_view name, int flags, mode_t mode = 0600,
                     OnLink onLink = OnLink::Report);

// The folder `name` beneath `dir`, made with mode 0700 first when missing.
UniqueFd OpenFolderBeneath(int dir, std::string_view name, OnLink onLink = OnLink::Report);

// The error in words for a message: a link is named as one.
std::string Describe(int error);

// Where `name` beneath `dir` is, for people: the folder's path as the
// kernel knows it now.
std::string PathBeneath(int dir, std::string_view name);

// Writes and reads the whole of a buffer, going on after a signal; 0 or the
// error.
int WriteWhole(int fd, std::string_view bytes);
// At most `limit` bytes; more is E2BIG.
int ReadWhole(int fd, size_t limit, std::string* bytes);

// The result of a replacement: the new file, open for reading and writing,
// or an invalid one with `error` set and the old file untouched.
struct Replaced {
    UniqueFd fd;
    int error = 0;
    // Once the new file is in place and on disk: 0, or why its folder could
    // not be flushed, so that the new name might not outlive a power cut.
    int folderError = 0;
};

// Gives `name` in `dir` new content, old or new and never a mix whatever
// stops the process: `fill` writes the new file (returning 0 or an error)
// through a descriptor of a file no one else sees, which then reaches the
// disk and takes the name in one step. Whatever had the name, a link
// included, is replaced, never written through; the folder is flushed.
Replaced ReplaceFile(int dir, std::string_view name, mode_t mode,
                     const std::function<int(int fd)>& fill);

// Moves the unreadable `name` in `dir` out of the way as
// "<name>.unreadable-<seconds>[-<n>]", never over an earlier copy, and
// flushes the folder. The new name, or "" with `*error` set (the file then
// stays where it was).
std::string SetAside(int dir, std::string_view name, int* error);

}  // namespace sim::files
