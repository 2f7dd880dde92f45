// The wave driver's state file of a home: the lock its writers share, and
// opening it, checked whole, for every process of the device to map.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <mutex>

#include "core/unique_fd.h"
#include "wave_layout.h"

namespace sim::wave::file {

// The writers of one home's state. A process writes only into the pair of
// slots it owns, which it claims once with a lock (F_OFD_SETLK) on the
// pair's byte of the lock file: the kernel lets go when the process dies,
// however it dies, and a copied home carries no lock along. This process's
// threads take turns on a mutex.
class Writers {
  public:
    // `home` is the folder the files are in, opened; `lockFile` names the
    // lock file in it.
    Writers(int home, std::filesystem::path lockFile);
    Writers(const Writers&) = delete;
    Writers& operator=(const Writers&) = delete;

    class Held {
      public:
        explicit Held(Writers& writers) : threads_(writers.mutex_), pair_(writers.Pair()) {}
        // The pair this process owns, -1 when every pair is taken.
        int Pair() const { return pair_; }

      private:
        std::lock_guard<std::mutex> threads_;
        int pair_;
    };

    // Serialises the setting up of the file among the device's processes.
    class Setup {
      public:
        explicit Setup(const Writers& writers);
        Setup(const Setup&) = delete;
        Setup& operator=(const Setup&) = delete;
        ~Setup();
        // 0, or why the lock file cannot be opened.
        int Error() const { return error_; }

      private:
        int fd_;
        int error_ = 0;
    };

    const std::filesystem::path& LockFile() const { return lockFile_; }
    int Home() const { return home_.Get(); }

    // For a state this process keeps for itself: it owns every slot.
    void KeepToThisProcess() { ownState_ = true; }
    bool KeepsOwnState() const { return ownState_; }

  private:
    int Pair();

    UniqueFd home_;  // a copy: the device may open another home meanwhile
    std::filesystem::path lockFile_;
    bool ownState_ = false;
    std::mutex mutex_;
    int fd_ = -1;
    int pair_ = -1;
    unsigned forks_ = 0;  // the fork count when the pair was claimed
};

// The state of `stateFile` (in the writers' home), mapped to be shared. A file that is not a whole,
// well-formed state of this version is set aside with a warning and the
// driver starts from its factory state; when no file can be shared (a full
// disk, a folder that refuses it) the state is this process's own, from the
// file's content if it had one, with a warning.
layout::Layout* OpenShared(const std::filesystem::path& stateFile, Writers& writers);

}  // namespace sim::wave::file
