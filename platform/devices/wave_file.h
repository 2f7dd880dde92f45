// The wave driver's state file of a home: the lock its writers share, and
// opening it, checked whole, for every process of the device to map.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <mutex>

#include "devices/wave_layout.h"

namespace sim::wave::file {

// Serialises the writers of one home's state: this process's threads by a
// mutex, the device's processes by an exclusive flock on the lock file, which
// the kernel lets go when its holder dies, however it dies.
class Writers {
  public:
    explicit Writers(std::filesystem::path lockFile) : lockFile_(std::move(lockFile)) {}
    Writers(const Writers&) = delete;
    Writers& operator=(const Writers&) = delete;

    class Held {
      public:
        explicit Held(Writers& writers);
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        ~Held();

      private:
        std::lock_guard<std::mutex> threads_;
        int fd_;
    };

  private:
    int Descriptor();

    std::filesystem::path lockFile_;
    std::mutex mutex_;
    int fd_ = -1;
    unsigned forks_ = 0;  // the fork count when fd_ was opened
};

// The state of `stateFile`, mapped to be shared. A file that is not a whole,
// well-formed state of this version is set aside with a warning and the
// driver starts from its factory state; when no file can be shared (a full
// disk, a folder that refuses it) the state is this process's own, from the
// file's content if it had one, with a warning.
layout::Layout* OpenShared(const std::filesystem::path& stateFile, Writers& writers);

}  // namespace sim::wave::file
