// Sound files as the sound verbs read and write them, through libsndfile.
#pragma once

#include <sndfile.h>
#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace mirelo_device {

constexpr int kLowestRate = 8000;
constexpr int kHighestRate = 192000;

// An input opened for reading, refused (with `error` the reason, not naming
// the file) when it is missing, unreadable, not a sound file libsndfile
// knows, of more than two channels (which have no one right mix to stereo),
// or at a sample rate the codec does not run at. "-" is standard input.
class SoundInput {
  public:
    static std::unique_ptr<SoundInput> Open(const std::string& path, std::string* error);
    ~SoundInput();
    SoundInput(const SoundInput&) = delete;
    SoundInput& operator=(const SoundInput&) = delete;

    int Rate() const { return info_.samplerate; }
    int Channels() const { return info_.channels; }
    int Subtype() const { return info_.format & SF_FORMAT_SUBMASK; }
    // SF_COUNT_MAX when the file does not say.
    long long Frames() const { return info_.frames; }
    // The file as the system knows it, to tell whether a name is this file.
    dev_t Device() const { return device_; }
    ino_t Inode() const { return inode_; }
    // The header counts more sound than the file holds: libsndfile reads
    // what is there.
    bool HeaderPromisesMore() const { return promisesMore_; }

    // Reads up to `frames` frames as interleaved stereo into `stereo`: mono
    // counts as both channels.
    size_t ReadFloat(float* stereo, size_t frames);
    // The same as whole numbers: 16-bit, or left-justified 32-bit.
    size_t ReadShort(short* stereo, size_t frames);
    size_t ReadInt(int* stereo, size_t frames);
    // Why reading stopped short of the end, or empty.
    std::string Failure() const;

  private:
    SoundInput(SNDFILE* file, const SF_INFO& info, const struct stat& identity);
    template <class Sample, class Reader>
    size_t ReadStereo(Sample* stereo, size_t frames, std::vector<Sample>& scratch, Reader read);

    SNDFILE* file_;
    SF_INFO info_;
    dev_t device_;
    ino_t inode_;
    bool promisesMore_;
    std::vector<float> floats_;
    std::vector<short> shorts_;
    std::vector<int> ints_;
};

}  // namespace mirelo_device
