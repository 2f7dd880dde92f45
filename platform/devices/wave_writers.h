// This process's place among the writers of a home's driver state. A process
// writes only into the pair of slots it owns, which it claims once with a
// lock on the pair's byte of the lock file, one the system lets go of when
// the process ends, however it ends; each platform takes that lock its own
// way. This process's threads take turns on a mutex.
#pragma once

#include <filesystem>
#include <mutex>

namespace sim::wave {

class Writers {
  public:
    explicit Writers(std::filesystem::path lockFile) : lockFile_(std::move(lockFile)) {}
    Writers(const Writers&) = delete;
    Writers& operator=(const Writers&) = delete;
    virtual ~Writers() = default;

    class Held {
      public:
        explicit Held(Writers& writers) : threads_(writers.mutex_), pair_(writers.OwnedPair()) {}
        // The pair this process owns, -1 when every pair is taken.
        int Pair() const { return pair_; }

      private:
        std::lock_guard<std::mutex> threads_;
        int pair_;
    };

    const std::filesystem::path& LockFile() const { return lockFile_; }

    // For a state this process keeps for itself: it owns every slot.
    void KeepToThisProcess() { ownState_ = true; }
    bool KeepsOwnState() const { return ownState_; }

  protected:
    // The pair this process holds the lock of, claimed when it has none;
    // -1 when every pair is taken. Called with the threads' mutex held.
    virtual int ClaimPair() = 0;

  private:
    int OwnedPair() { return ownState_ ? 0 : ClaimPair(); }

    std::filesystem::path lockFile_;
    bool ownState_ = false;
    std::mutex mutex_;
};

}  // namespace sim::wave
