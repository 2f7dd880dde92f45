/*
 * Reads sound files through libsndfile as interleaved stereo, and puts output in place under a
 * temporary name first. SoundInput::Open makes its checks before an object exists; from then on
 * the object owns the handle, and its three read methods share one template. TemporaryOutput goes
 * from Create, through the caller's writing to the descriptor, to Commit; without a successful
 * Commit its destructor removes the temporary file.
 */
#include "sound_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mirelo_device {

std::unique_ptr<SoundInput> SoundInput::Open(const std::string& path, std::string* error) {
    // The overloads taking `ec` do not throw. An error in exists() therefore reads as "no such
    // file", and one in is_directory() falls through to open(), which reports its own reason.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        *error = "no such file";
        return nullptr;
    }
    if (std::filesystem::is_directory(path, ec)) {
        *error = "is a folder, not a sound file";
        return nullptr;
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return nullptr;
    }
    SF_INFO info{};
    // SF_TRUE hands the descriptor to libsndfile, so sf_close closes it too.
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (file == nullptr) {
        *error = std::string("not a sound file that can be read (") + sf_strerror(nullptr) + ")";
        return nullptr;
    }
    if (info.samplerate < kLowestRate || info.samplerate > kHighestRate) {
        *error = "sample rate " + std::to_string(info.samplerate) + " Hz is outside " +
                 std::to_string(kLowestRate) + " to " + std::to_string(kHighestRate) + " Hz";
        // No SoundInput owns the handle yet, so it is closed by hand.
        sf_close(file);
        return nullptr;
    }
    return std::unique_ptr<SoundInput>(new SoundInput(file, info));
}

SoundInput::~SoundInput() {
    sf_close(file_);
}

// Returns frames, not samples. Stereo is read straight into `stereo`; other layouts go through
// `scratch`, where mono is doubled and of more channels the first two are kept. With 6 channels,
// frame 3 starts at scratch[18].
template <class Sample, class Reader>
size_t SoundInput::ReadStereo(Sample* stereo, size_t frames, std::vector<Sample>& scratch,
                              Reader read) {
    const int channels = info_.channels;
    if (channels == 2) return static_cast<size_t>(read(file_, stereo, frames));
    scratch.resize(frames * static_cast<size_t>(channels));
    size_t got = static_cast<size_t>(read(file_, scratch.data(), frames));
    for (size_t i = 0; i < got; ++i) {
        const Sample* frame = &scratch[i * static_cast<size_t>(channels)];
        stereo[2 * i] = frame[0];
        stereo[2 * i + 1] = channels == 1 ? frame[0] : frame[1];
    }
    return got;
}

// Each sample type has its own scratch vector, which keeps its memory from one call to the next.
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

TemporaryOutput::TemporaryOutput(std::filesystem::path final) : final_(std::move(final)) {}

TemporaryOutput::~TemporaryOutput() {
    if (!temporary_.empty() && !committed_) unlink(temporary_.c_str());
}

int TemporaryOutput::Create(std::string* error) {
    std::filesystem::path folder = final_.parent_path();
    if (folder.empty()) folder = ".";
    // The temporary file is in the final file's folder because rename cannot cross file systems.
    // "music/out.wav" becomes "music/.out.wav." and six characters filled in by mkostemp.
    std::string pattern = (folder / ("." + final_.filename().string() + ".XXXXXX")).string();
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = std::string("cannot be written (") + std::strerror(errno) + ")";
        return -1;
    }
    // Set only once the file exists, so the destructor never unlinks a name that was not created.
    temporary_ = pattern;
    // mkostemp makes the file private; the result gets the usual mode.
    mode_t mask = umask(0);
    // umask can be read only by setting it, so the old mask is put back at once. A mask of 022
    // gives the file mode 0644.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return fd;
}

// Needs a successful Create before it. rename replaces an existing final file in one step; if it
// fails, committed_ stays false and the destructor still removes the temporary file.
bool TemporaryOutput::Commit(std::string* error) {
    if (rename(temporary_.c_str(), final_.c_str()) != 0) {
        *error = std::string("cannot be written (") + std::strerror(errno) + ")";
        return false;
    }
    committed_ = true;
    return true;
}

}  // namespace mirelo_device
