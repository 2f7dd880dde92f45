// Test support: a folder for a device home on a small file system of its own,
// which the test fills up when it wants the disk full. Mounting needs root:
// without it (or where mounting is refused), Reason() says why and the test
// skips.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace testing_support {

class FullDisk {
  public:
    FullDisk() {
        char pattern[] = "/tmp/mirelo-full-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            reason_ = "cannot make a folder to mount on";
            return;
        }
        mountPoint_ = pattern;
        if (::geteuid() != 0) {
            reason_ = "mounting a small file system to fill needs root";
            return;
        }
        if (::mount("tmpfs", pattern, "tmpfs", 0, "size=64k,mode=0700") != 0) {
            reason_ = std::string("cannot mount a small file system: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
        ::mkdir(Home().c_str(), 0700);
    }
    ~FullDisk() {
        if (mounted_) ::umount2(mountPoint_.c_str(), MNT_DETACH);
        if (!mountPoint_.empty()) ::rmdir(mountPoint_.c_str());
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // Empty when the file system is there.
    const std::string& Reason() const { return reason_; }
    std::filesystem::path Home() const { return mountPoint_ / "home"; }

    // Takes every block that is left; true once a write was refused for space.
    bool Fill() const {
        std::filesystem::path filler = mountPoint_ / "filler";
        int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        char block[4096] = {};
        ssize_t n;
        while ((n = ::write(fd, block, sizeof block)) > 0) {
        }
        bool full = n < 0 && errno == ENOSPC;
        ::close(fd);
        return full;
    }

  private:
    std::filesystem::path mountPoint_;
    std::string reason_;
    bool mounted_ = false;
};

}  // namespace testing_support
