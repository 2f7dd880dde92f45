// MIRELO_DEVICE_AUDIO=host: the host's sound output, through the host driver
// module, loaded only when the output is opened.
#include "audio/sink.h"
#include "core/host_driver.h"

namespace sim::audio {
namespace {

// Owns the open `audio_` but only borrows the driver, which has to outlive the sink because the
// destructor closes through it.
class HostSink : public Sink {
  public:
    HostSink(const ce_host_driver* driver, ce_host_audio* audio) : driver_(driver), audio_(audio) {}
    ~HostSink() override { driver_->close_audio(audio_); }
    // A copy would close the same `audio_` a second time.
    HostSink(const HostSink&) = delete;
    HostSink& operator=(const HostSink&) = delete;

    bool Play(const float* samples, size_t frames, std::string* error) override {
        char why[CE_HOST_DRIVER_ERROR_SIZE] = "";
        if (driver_->play(audio_, samples, frames, why)) return true;
        *error = why;
        return false;
    }
    void Finish() override { driver_->finish(audio_); }

  private:
    const ce_host_driver* driver_;
    ce_host_audio* audio_;
};

}  // namespace

std::unique_ptr<Sink> OpenHostSink(int sampleRate, std::string* error) {
    // With no driver, host::Driver has been given `error` directly; when the driver is there but
    // its output does not open, the reason is copied from `why` below.
    const ce_host_driver* driver = host::Driver(error);
    if (driver == nullptr) return nullptr;
    char why[CE_HOST_DRIVER_ERROR_SIZE] = "";
    ce_host_audio* audio = driver->open_audio(sampleRate, why);
    if (audio == nullptr) {
        *error = why;
        return nullptr;
    }
    // From here the sink's destructor is what closes `audio`.
    return std::make_unique<HostSink>(driver, audio);
}

}  // namespace sim::audio
