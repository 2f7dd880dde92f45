// The wave driver's state file of a home: the lock its writers share, and
// opening it, checked whole, for every process of the device to map.
#pragma once

#include <sys/types.h>

#include <filesystem>

#include "core/unique_fd.h"
#include "wave_layout.h"
#include "wave_writers.h"

namespace sim::wave::file {

// This process's place among the writers of one home's state. It claims
// its pair with a lock (F_OFD_SETLK) on the pair's byte of the lock file: the
// kernel lets go when the process dies, however it dies, and a copied home
// carries no lock along.
class Writers final : public wave::Writers {
  public:
    // `home` is the folder the files are in, opened; `lockFile` names the
    // lock file in it.
    Writers(int home, std::filesystem::path lockFile);
    ~Writers() override;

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

    int Home() const { return home_.Get(); }

  private:
    int ClaimPair() override;

    UniqueFd home_;  // a copy: the device may open another home meanwhile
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
