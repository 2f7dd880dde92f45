/*
 * Opens the sink the device's configuration names; a file that cannot be opened is returned as an
 * error, while a host output that cannot be opened gives way to the null sink, which keeps real
 * time.
 */
#include "audio/sink.h"
#include "core/device.h"

namespace sim::audio {

std::unique_ptr<Sink> OpenSink(int sampleRate, std::string* warning, std::string* error) {
    const device::Config& config = device::Current();
    switch (config.audio) {
        case device::Audio::File:
            return OpenWavSink(config.audioFile.string(), sampleRate, error);
        case device::Audio::Null:
            return OpenNullSink(sampleRate);
        case device::Audio::Host:
        case device::Audio::Default: {
            std::string why;
            if (auto host = OpenHostSink(sampleRate, &why)) return host;
            // The reason stays out of `error`, since the caller still gets a working sink.
            if (config.audio == device::Audio::Host) {
                *warning = "no host audio output opens (" + why + "); the sound goes nowhere";
            }
            return OpenNullSink(sampleRate);
        }
    }
    return OpenNullSink(sampleRate);
}

}  // namespace sim::audio
