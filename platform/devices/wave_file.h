// The wave driver's state file of a home and the lock its writers take, over
// a thin layer that each system provides (wave_file_posix.cpp here,
// win32/wave_file_windows.cpp on Windows): the same file and the same rules
// on both.
//
// Reads take no lock: they copy from the mapping (wave_layout.h). A write
// that changes the state takes the system's exclusive lock on the lock file
// for as long as it publishes the new state; the system lets go of it when
// the writer ends however it ends, and a copied home carries no lock along.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "wave_layout.h"

namespace sim::wave::file {

constexpr char kStateName[] = "wav1.state";
constexpr char kLockName[] = "wav1.lock";
// Setting up or writing the state takes a few system calls; a writer that
// holds the lock this long is stopped, or not one of ours, and is not waited
// for any longer.
constexpr std::chrono::milliseconds kPatience{2000};

// The home the files are in, as the system holds it open.
struct Folder;

// ---- Each system's own.

// The home `home`, held open until CloseFolder.
Folder* OpenFolder(const std::filesystem::path& home);
void CloseFolder(Folder* folder);
// `name` in `folder`, as its user would write it.
std::filesystem::path PathOf(const Folder& folder, const char* name);

enum class Found { Missing, Read, Damaged, Link, Failed };
// `name` read whole into `bytes` when it is a plain file of exactly `size`
// bytes: a link is not followed (Link), nothing else that is not a plain
// file is read or waited on, and its size is checked first (Damaged).
// `error` says why it failed.
Found ReadPlain(const Folder& folder, const char* name, void* bytes, size_t size, int* error);
// Moves `name` (or a link in its place, never followed) aside under a name
// not taken yet, so that no earlier copy is overwritten; the new name, or
// empty with `error`.
std::string SetAside(const Folder& folder, const char* name, int* error);
// Makes `name` whole with `bytes` where no process sees it, then gives it
// that name; 0, or the error.
int CreateWhole(const Folder& folder, const char* name, const void* bytes, size_t size);
// `name`, of `size` bytes, mapped for every process to share, its room on
// the disk reserved first (a store to a page the disk has no room for would
// end the process); null with `error`.
void* MapShared(const Folder& folder, const char* name, size_t size, int* error);

// Holds the exclusive lock on the lock file `name`, waiting up to kPatience
// for it.
class Lock {
  public:
    Lock(const Folder& folder, const char* name);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool Held() const { return held_; }
    // Why it is not held: the lock file cannot be opened (its error), or 0
    // when another process held it all along.
    int Error() const { return error_; }

  private:
    const Folder* folder_ = nullptr;
    intptr_t handle_;
    bool held_ = false;
    int error_ = 0;
};

// The system's words for an error.
std::string Describe(int error);
// Prints "<program>: warning: <message>" on standard error.
void Warn(const std::string& message);

// ---- Common to both.

// The state of `folder`, mapped to be shared. A file that is not a whole,
// well-formed state of this version is set aside with a warning and the
// driver starts from its factory state; when no file can be shared (a full
// disk, a folder that refuses it) the state is this process's own, from the
// file's content if it had one, with a warning, and `own` is set.
layout::Layout* OpenShared(const Folder& folder, bool* own);

}  // namespace sim::wave::file
