#include "sound_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace mirelo_device {

namespace {

// The sound piped into this process, "-" on its command line.
int OpenStandardInput(std::string* error) {
    if (isatty(STDIN_FILENO)) {
        *error = "standard input is a terminal; pipe a sound into it or name a file";
        return -1;
    }
    int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) *error = std::strerror(errno);
    return fd;
}

// A file of no name in the temporary folder, for reading and writing.
int NamelessTemporaryFile() {
    std::error_code ec;
    std::string folder = std::filesystem::temp_directory_path(ec).string();
    if (ec) folder = "/tmp";
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string name = folder + "/mirelo-device-input-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
    return fd;
}

// libsndfile seeks in what it reads, and a pipe cannot seek: a compressed
// stream loses sync and a WAV's length is misread. Such an input is copied
// whole into a temporary file first, and read from there. Returns the file
// to read, `fd` itself when it seeks, or -1 with `error` the reason.
int Seekable(int fd, std::string* error) {
    if (lseek(fd, 0, SEEK_CUR) >= 0 || errno != ESPIPE) return fd;
    int copy = NamelessTemporaryFile();
    if (copy < 0) {
        *error = std::string("cannot be copied to a temporary file to be read (") +
                 std::strerror(errno) + ")";
        close(fd);
        return -1;
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        bool written = true;
        for (ssize_t done = 0; n > 0 && done < n && written;) {
            ssize_t w = write(copy, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            written = w > 0;
            done += w > 0 ? w : 0;
        }
        if (n < 0 || !written) {
            *error = std::string(n < 0 ? "cannot be read ("
                                       : "cannot be copied to a temporary file to be read (") +
                     std::strerror(errno) + ")";
            close(copy);
            close(fd);
            return -1;
        }
        if (n == 0) break;
    }
    close(fd);
    lseek(copy, 0, SEEK_SET);
    return copy;
}

}  // namespace

std::unique_ptr<SoundInput> SoundInput::Open(const std::string& path, std::string* error) {
    std::error_code ec;
    int fd = -1;
    if (path == "-") {
        if ((fd = OpenStandardInput(error)) < 0) return nullptr;
    } else if (!std::filesystem::exists(path, ec)) {
        *error = "no such file";
        return nullptr;
    } else if (std::filesystem::is_directory(path, ec)) {
        *error = "is a folder, not a sound file";
        return nullptr;
    } else {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        *error = std::strerror(errno);
        return nullptr;
    }
    // The input as the system knows it, before any copy of it is made.
    struct stat identity {};
    fstat(fd, &identity);
    if ((fd = Seekable(fd, error)) < 0) return nullptr;
    SF_INFO info{};
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (file == nullptr) {
        *error = std::string("not a sound file that can be read (") + sf_strerror(nullptr) + ")";
        return nullptr;
    }
    if (info.channels > 2) {
        *error = "has " + std::to_string(info.channels) +
                 " channels; only mono and stereo are taken (mix it down to stereo first)";
        sf_close(file);
        return nullptr;
    }
    if (info.samplerate < kLowestRate || info.samplerate > kHighestRate) {
        *error = "sample rate " + std::to_string(info.samplerate) + " Hz is outside " +
                 std::to_string(kLowestRate) + " to " + std::to_string(kHighestRate) + " Hz";
        sf_close(file);
        return nullptr;
    }
    return std::unique_ptr<SoundInput>(new SoundInput(file, info, identity));
}

namespace {

// libsndfile reads a file whose header counts more data than there is up to
// its end, and notes it in its log as "data : <counted> (should be <there>)".
// A count of 0xFFFFFFFF is a stream's writer saying it did not know the
// length: such a file runs to its end, as it should.
bool LogSaysDataIsShort(SNDFILE* file) {
    constexpr unsigned long long kUnknownLength = 0xFFFFFFFF;
    std::string log(4096, '\0');
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    for (size_t at = log.find("data : "); at != std::string::npos;
         at = log.find("data : ", at + 1)) {
        unsigned long long counted = 0, there = 0;
        if (std::sscanf(log.c_str() + at, "data : %llu (should be %llu)", &counted, &there) == 2 &&
            counted > there && counted != kUnknownLength) {
            return true;
        }
    }
    return false;
}

}  // namespace

SoundInput::SoundInput(SNDFILE* file, const SF_INFO& info, const struct stat& identity)
    : file_(file),
      info_(info),
      device_(identity.st_dev),
      inode_(identity.st_ino),
      promisesMore_(LogSaysDataIsShort(file)) {}

SoundInput::~SoundInput() {
    sf_close(file_);
}

template <class Sample, class Reader>
size_t SoundInput::ReadStereo(Sample* stereo, size_t frames, std::vector<Sample>& scratch,
                              Reader read) {
    if (info_.channels == 2) return static_cast<size_t>(read(file_, stereo, frames));
    scratch.resize(frames);
    size_t got = static_cast<size_t>(read(file_, scratch.data(), frames));
    for (size_t i = 0; i < got; ++i) stereo[2 * i] = stereo[2 * i + 1] = scratch[i];
    return got;
}

size_t SoundInput::ReadFloat(float* stereo, size_t frames) {
    return ReadStereo(stereo, frames, floats_, [](SNDFILE* f, float* to, size_t n) {
        return sf_readf_float(f, to, static_cast<sf_count_t>(n));
    });
}

size_t SoundInput::ReadShort(short* stereo, size_t frames) {
    return ReadStereo(stereo, frames, shorts_, [](SNDFILE* f, short* to, size_t n) {
        return sf_readf_short(f, to, static_cast<sf_count_t>(n));
    });
}

size_t SoundInput::ReadInt(int* stereo, size_t frames) {
    return ReadStereo(stereo, frames, ints_, [](SNDFILE* f, int* to, size_t n) {
        return sf_readf_int(f, to, static_cast<sf_count_t>(n));
    });
}

std::string SoundInput::Failure() const {
    return sf_error(file_) == SF_ERR_NO_ERROR ? "" : sf_strerror(file_);
}

}  // namespace mirelo_device
