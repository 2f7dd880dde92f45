// MIRELO_DEVICE_AUDIO=FILE.wav: the sound written as it plays, 32-bit float.
// The header is written again after every block, in place (it keeps its size
// as the file grows, into RF64's sizes past 4 GB), so that a reader, or a
// player killed at any moment, finds a whole file whose header counts the
// blocks written so far.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "audio/sink.h"
#include "audio/wav_header.h"
#include "audio/wav_writer.h"
#include "core/unique_fd.h"
#include "pacer.h"

namespace sim::audio {
namespace {

constexpr WavSamples kFloat{32, true};

// Writes all of `bytes` at `offset`; 0, or the error.
int WriteAt(int fd, const std::string& bytes, off_t offset) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n =
            pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : ENOSPC;
        done += static_cast<size_t>(n);
    }
    return 0;
}

std::string CannotBeWritten(int error) {
    return std::string("cannot be written (") + std::strerror(error) + ")";
}

class WavSink : public Sink {
  public:
    WavSink(UniqueFd file, int sampleRate, size_t headerBytes)
        : file_(std::move(file)), rate_(sampleRate), header_(headerBytes), pacer_(sampleRate) {}

    bool Play(const float* samples, size_t frames, std::string* error) override {
        pacer_.WaitFor(played_);
        bytes_.clear();
        PackSamples(kFloat, samples, 2 * frames, &bytes_);
        const off_t end = static_cast<off_t>(header_ + played_ * 2 * sizeof(float));
        int failure = WriteAt(file_.Get(), bytes_, end);
        if (failure == 0) {
            const std::string header =
                WavHeader(rate_, 2, kFloat, static_cast<long long>(played_ + frames), true);
            failure = WriteAt(file_.Get(), header, 0);
        }
        if (failure != 0) {
            *error = CannotBeWritten(failure);
            return false;
        }
        played_ += frames;
        return true;
    }
    void Finish() override { pacer_.WaitFor(played_); }

  private:
    UniqueFd file_;
    int rate_;
    size_t header_;
    Pacer pacer_;
    size_t played_ = 0;
    std::string bytes_;
};

}  // namespace

std::unique_ptr<Sink> OpenWavSink(const std::string& path, int sampleRate, std::string* error) {
    UniqueFd file(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.Valid()) {
        *error = CannotBeWritten(errno);
        return nullptr;
    }
    const std::string header = WavHeader(sampleRate, 2, kFloat, 0, true);
    if (int failure = WriteAt(file.Get(), header, 0); failure != 0) {
        *error = CannotBeWritten(failure);
        return nullptr;
    }
    return std::make_unique<WavSink>(std::move(file), sampleRate, header.size());
}

}  // namespace sim::audio
