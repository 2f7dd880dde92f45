// The wave driver's state file of a home on Windows: the same file, byte for
// byte, as the simulated device's, opened, checked whole and mapped for every
// process to share, with the writers' places claimed by byte-range locks on
// the same lock file.
#pragma once

#include <filesystem>
#include <mutex>

#include "wave_layout.h"

namespace ce_shim::wave_file {

// The writers of one home's state. A process writes only into the pair of
// slots it owns, which it claims once with an exclusive lock on the pair's
// byte of the lock file: the system lets go when the process ends, however
// it ends. This process's threads take turns on a mutex.
class Writers {
  public:
    explicit Writers(std::filesystem::path lockFile) : lockFile_(std::move(lockFile)) {}
    Writers(const Writers&) = delete;
    Writers& operator=(const Writers&) = delete;
    ~Writers();

    class Held {
      public:
        explicit Held(Writers& writers) : threads_(writers.mutex_), pair_(writers.Pair()) {}
        // The pair this process owns, -1 when every pair is taken.
        int Pair() const { return pair_; }

      private:
        std::lock_guard<std::mutex> threads_;
        int pair_;
    };

    const std::filesystem::path& LockFile() const { return lockFile_; }
    void KeepToThisProcess() { ownState_ = true; }
    bool KeepsOwnState() const { return ownState_; }

  private:
    int Pair();

    std::filesystem::path lockFile_;
    bool ownState_ = false;
    std::mutex mutex_;
    void* file_ = nullptr;  // the lock file's handle, once a pair is claimed
    int pair_ = -1;
};

// The state of `stateFile`, mapped to be shared. A file that is not a whole,
// well-formed state of this version is set aside with a warning and the
// driver starts from its factory state; when no file can be shared the state
// is this process's own, with a warning.
sim::wave::layout::Layout* OpenShared(const std::filesystem::path& stateFile, Writers& writers);

}  // namespace ce_shim::wave_file
