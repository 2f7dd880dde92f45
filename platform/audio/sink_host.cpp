// MIRELO_DEVICE_AUDIO=host: SDL's audio output. Blocks are queued and the
// queue is kept short, so a change of setting reaches the speaker quickly.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "audio/sink.h"

namespace sim::audio {
namespace {

constexpr int kDeviceFrames = 256;

// The host's sound libraries report a missing sound card on standard error
// in many lines of their own; the caller says it once, in its own words.
class StandardErrorMuted {
  public:
    StandardErrorMuted() {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDERR_FILENO);
            close(null);
        }
    }
    ~StandardErrorMuted() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    StandardErrorMuted(const StandardErrorMuted&) = delete;
    StandardErrorMuted& operator=(const StandardErrorMuted&) = delete;

  private:
    int saved_ = -1;
};

class HostSink : public Sink {
  public:
    HostSink(SDL_AudioDeviceID device, int sampleRate) : device_(device), rate_(sampleRate) {}
    ~HostSink() override {
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    HostSink(const HostSink&) = delete;
    HostSink& operator=(const HostSink&) = delete;

    bool Play(const float* samples, size_t frames, std::string* error) override {
        Uint32 bytes = static_cast<Uint32>(frames * 2 * sizeof(float));
        if (SDL_QueueAudio(device_, samples, bytes) != 0) {
            *error = SDL_GetError();
            return false;
        }
        // Keep about two blocks waiting beyond the device's own buffer.
        while (SDL_GetQueuedAudioSize(device_) > 2 * bytes) SDL_Delay(1);
        return true;
    }
    void Finish() override {
        while (SDL_GetQueuedAudioSize(device_) > 0) SDL_Delay(1);
        SDL_Delay(static_cast<Uint32>(1000 * kDeviceFrames / rate_ + 1));
    }

  private:
    SDL_AudioDeviceID device_;
    int rate_;
};

}  // namespace

std::unique_ptr<Sink> OpenHostSink(int sampleRate, std::string* error) {
    StandardErrorMuted muted;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        *error = SDL_GetError();
        return nullptr;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = sampleRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = kDeviceFrames;
    SDL_AudioSpec obtained{};
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        *error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    SDL_PauseAudioDevice(device, 0);
    return std::make_unique<HostSink>(device, sampleRate);
}

}  // namespace sim::audio
