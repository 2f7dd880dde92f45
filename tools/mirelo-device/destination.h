// Where a verb's output file goes, written so that nothing already there is
// lost: a regular file is replaced only once its new content is whole (or,
// when other names link to it, rewritten in place then), keeping its mode;
// anything else (standard output as "-", a device, a FIFO) is written
// through as a stream and never replaced.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

namespace mirelo_device {

// Writes all `size` bytes to `fd`, again after an interruption; false on
// an error or a descriptor that takes nothing more.
bool WriteAll(int fd, const char* data, size_t size);

class Destination {
  public:
    // The file a verb reads, which its output must not be.
    struct Input {
        dev_t device;
        ino_t inode;
    };

    // Opens PATH for writing, or returns null with `error` a whole message
    // ("PATH: cannot be written (reason)", or that PATH is the input).
    static std::unique_ptr<Destination> Open(const std::string& path, const Input* input,
                                             std::string* error);
    ~Destination();
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;

    int Fd() const { return fd_; }
    bool IsStream() const { return stream_; }
    // Makes the written content PATH's; false with `error` a whole message.
    // Without it, a regular PATH stays as it was.
    bool Commit(std::string* error);

  private:
    Destination() = default;
    bool OpenStandardOutput(const Input* input, std::string* error);
    bool OpenPath(const Input* input, std::string* error);
    bool OpenStream(std::string* error);
    bool OpenTemporary(std::string* error);
    bool Rewrite(std::string* error);
    bool LinkIntoPlace(std::string* error);

    std::string path_;    // as the user named it
    std::string target_;  // the file it names, its symbolic links followed
    int fd_ = -1;
    bool ownsFd_ = true;
    bool stream_ = false;
    bool exists_ = false;
    bool linked_ = false;  // other names share the existing file
    std::string named_;    // a temporary with a name, where the filesystem needs one
};

}  // namespace mirelo_device
