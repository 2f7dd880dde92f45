// The wave driver's state file of a home on Windows: the same file, byte for
// byte, as the simulated device's, opened, checked whole and mapped for every
// process to share, with the writers' places claimed by byte-range locks on
// the same lock file.
#pragma once

#include <filesystem>

#include "wave_layout.h"
#include "wave_writers.h"

namespace ce_shim::wave_file {

// This process's place among the writers of one home's state. It claims
// its pair with an exclusive lock on the pair's byte of the lock file: the
// system lets go when the process ends, however it ends.
class Writers final : public sim::wave::Writers {
  public:
    explicit Writers(std::filesystem::path lockFile) : sim::wave::Writers(std::move(lockFile)) {}
    ~Writers() override;

  private:
    int ClaimPair() override;

    void* file_ = nullptr;  // the lock file's handle, once a pair is claimed
    int pair_ = -1;
};

// The state of `stateFile`, mapped to be shared. A file that is not a whole,
// well-formed state of this version is set aside with a warning and the
// driver starts from its factory state; when no file can be shared the state
// is this process's own, with a warning.
sim::wave::layout::Layout* OpenShared(const std::filesystem::path& stateFile, Writers& writers);

}  // namespace ce_shim::wave_file
