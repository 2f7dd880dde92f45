// MIRELO_DEVICE_AUDIO=FILE.wav: the sound written as it plays, 32-bit float.
// libsndfile rewrites the header after every write of data, so a reader (or
// a player killed at any moment) always finds a whole file whose header
// counts the blocks written so far.
#include <sndfile.h>

#include "audio/sink.h"
#include "pacer.h"

namespace sim::audio {
namespace {

class WavSink : public Sink {
  public:
    WavSink(SNDFILE* file, int sampleRate) : file_(file), pacer_(sampleRate) {}
    ~WavSink() override { sf_close(file_); }
    WavSink(const WavSink&) = delete;
    WavSink& operator=(const WavSink&) = delete;

    bool Play(const float* samples, size_t frames, std::string* error) override {
        pacer_.WaitFor(played_);
        sf_count_t written = sf_writef_float(file_, samples, static_cast<sf_count_t>(frames));
        if (written != static_cast<sf_count_t>(frames)) {
            *error = std::string("cannot be written (") + sf_strerror(file_) + ")";
            return false;
        }
        played_ += frames;
        return true;
    }
    void Finish() override { pacer_.WaitFor(played_); }

  private:
    SNDFILE* file_;
    Pacer pacer_;
    size_t played_ = 0;
};

}  // namespace

std::unique_ptr<Sink> OpenWavSink(const std::string& path, int sampleRate, std::string* error) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        *error = std::string("cannot be written (") + sf_strerror(nullptr) + ")";
        return nullptr;
    }
    // A PEAK chunk would only be right at the end.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    sf_command(file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    return std::make_unique<WavSink>(file, sampleRate);
}

}  // namespace sim::audio
