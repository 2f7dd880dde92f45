// The host's sound output. Blocks are queued and the queue is kept short, so
// a change of setting reaches the speaker quickly.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "sdl_driver.h"

struct ce_host_audio {
    SDL_AudioDeviceID device = 0;
    int rate = 0;
};

namespace sdl_driver {
namespace {

constexpr int kDeviceFrames = 256;

// The host's sound libraries report a missing sound card on standard error
// in many lines of their own; the device says it once, in its own words.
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

}  // namespace

ce_host_audio* OpenAudio(int sampleRate, char* error) {
    StandardErrorMuted muted;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        SetError(error, SDL_GetError());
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
        SetError(error, SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    SDL_PauseAudioDevice(device, 0);
    return new ce_host_audio{device, sampleRate};
}

void CloseAudio(ce_host_audio* audio) {
    SDL_CloseAudioDevice(audio->device);
    delete audio;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int Play(ce_host_audio* audio, const float* samples, size_t frames, char* error) {
    Uint32 bytes = static_cast<Uint32>(frames * 2 * sizeof(float));
    if (SDL_QueueAudio(audio->device, samples, bytes) != 0) {
        SetError(error, SDL_GetError());
        return 0;
    }
    // Keep about two blocks waiting beyond the device's own buffer.
    while (SDL_GetQueuedAudioSize(audio->device) > 2 * bytes) SDL_Delay(1);
    return 1;
}

void Finish(ce_host_audio* audio) {
    while (SDL_GetQueuedAudioSize(audio->device) > 0) SDL_Delay(1);
    SDL_Delay(static_cast<Uint32>(1000 * kDeviceFrames / audio->rate + 1));
}

}  // namespace sdl_driver
