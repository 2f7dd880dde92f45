// A device home of its own for a fuzz target, in a temporary folder that is
// removed when the target ends. Targets that read the device's files write
// each input into a fresh home, so that one input never sees another's files.
#pragma once

#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/device.h"
#include "devices/wave_mapping.h"

namespace fuzz {

class ScratchHomes {
  public:
    ScratchHomes() {
        std::string pattern = Base() + "/mirelo-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("fuzz: cannot make a scratch folder");
            std::abort();
        }
        root_ = pattern;
    }
    ScratchHomes(const ScratchHomes&) = delete;
    ScratchHomes& operator=(const ScratchHomes&) = delete;
    ~ScratchHomes() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // Removes the last home and makes the device use a new, empty one.
    const std::filesystem::path& Fresh() {
        std::error_code ec;
        // Only the wave driver maps a file of the home, its state file.
        bool mapped = !home_.empty() && std::filesystem::exists(home_ / "wav1.state", ec);
        if (!home_.empty()) std::filesystem::remove_all(home_, ec);
        if (mapped) ForgetMappedFiles();
        // The descriptors the wave driver holds for the homes left go too.
        sim::wave::ForgetHomesForTesting();
        home_ = root_ / std::to_string(++count_);
        ::mkdir(home_.c_str(), 0700);
        sim::device::Config config;
        config.home = home_;
        sim::device::SetForTesting(config);
        return home_;
    }

  private:
    // The wave driver maps its state file, and holds its folder and lock
    // file, once for every home it has seen, as a process never changes homes. Here each input may
    // have a home of its own, so what was mapped from the homes already left is let go, or a long
    // run would run out of mappings. Called before the next home is in force: nothing uses those
    // mappings any more.
    void ForgetMappedFiles() const {
        const std::string prefix = root_.string() + "/";
        std::ifstream maps("/proc/self/maps");
        std::string line;
        while (std::getline(maps, line)) {
            if (line.find(prefix) == std::string::npos) continue;
            unsigned long start = 0, end = 0;
            if (std::sscanf(line.c_str(), "%lx-%lx", &start, &end) == 2) {
                munmap(reinterpret_cast<void*>(start), end - start);
            }
        }
    }

    // TMPDIR when set (scripts/run-fuzzers.sh gives each run its own, removed
    // afterwards even when a target crashed); else tmpfs when there is one, as
    // the registry syncs every file it writes.
    static std::string Base() {
        const char* tmpdir = getenv("TMPDIR");
        if (tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
        return std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    }

    std::filesystem::path root_;
    std::filesystem::path home_;
    unsigned long count_ = 0;
};

// The one set of homes of this process.
inline ScratchHomes& Homes() {
    static ScratchHomes homes;
    return homes;
}

inline void WriteFile(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace fuzz
