// render IN OUT [RECORD VOLUME]: IN through the codec as fast as it goes,
// into OUT at IN's rate, in the format OUT's name says.
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "audio/processor.h"
#include "audio/wav_writer.h"
#include "destination.h"
#include "devices/wave_state.h"
#include "interrupt.h"
#include "sound_file.h"
#include "sound_format.h"
#include "tool.h"

namespace mirelo_device {
namespace {

using sim::audio::PackSamples;
using sim::audio::WavHeader;

constexpr const char* kForm = "render IN OUT [RECORD VOLUME]";
// Frames read and written at a time: large blocks, few system calls.
constexpr size_t kChunkFrames = 1 << 16;
// The codec is linear up to its final clip, so it runs on IN scaled down by
// this power of two (exactly, in binary floating point) and its output is
// scaled back up here: what it would have clipped is seen, counted and
// measured, then clipped the same way. No setting gains more than 48 dB.
constexpr float kHeadroom = 256.0f;

sim::wave::State Fixed(void* context) {
    return *static_cast<const sim::wave::State*>(context);
}

// Bits of the whole-number formats libsndfile is given whole numbers for;
// 0 for the others, which it is given floats for.
int IntegerBits(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return 8;
        case SF_FORMAT_PCM_16:
            return 16;
        case SF_FORMAT_PCM_24:
            return 24;
        case SF_FORMAT_PCM_32:
            return 32;
        default:
            return 0;
    }
}

struct Clipping {
    long long samples = 0;
    float peak = 0;       // of the output, before its clip; at most kHeadroom
    float inputPeak = 0;  // of IN's own samples, which floats may carry past full scale
};

// The largest magnitude among `count` samples; NaN counts as none.
float PeakOf(const float* samples, size_t count) {
    uint32_t peakBits = 0;
    for (size_t i = 0; i < count; ++i) {
        const float magnitude = std::fabs(samples[i]);
        if (magnitude == magnitude)
            peakBits = std::max(peakBits, std::bit_cast<uint32_t>(magnitude));
    }
    return std::bit_cast<float>(peakBits);
}

// Where the rendered samples go: libsndfile's writer, or a WAV written
// here.
class Output {
  public:
    Output(SNDFILE* file, int subtype) : file_(file), bits_(IntegerBits(subtype)) {}
    Output(int fd, int subtype) : fd_(fd), subtype_(subtype) {}

    // False, with `error` the reason, when OUT does not take them.
    bool Write(const float* samples, size_t frames, std::string* error) {
        return file_ != nullptr ? WriteFile(samples, frames, error)
                                : WriteStream(samples, frames, error);
    }

  private:
    bool WriteFile(const float* samples, size_t frames, std::string* error) {
        const auto n = static_cast<sf_count_t>(frames);
        sf_count_t written = 0;
        if (bits_ == 16) {
            shorts_.resize(2 * frames);
            for (size_t i = 0; i < 2 * frames; ++i) shorts_[i] = Rounded16(samples[i]);
            written = sf_writef_short(file_, shorts_.data(), n);
        } else if (bits_ > 0) {
            ints_.resize(2 * frames);
            for (size_t i = 0; i < 2 * frames; ++i) {
                ints_[i] = RoundedLeftJustified(samples[i], bits_);
            }
            written = sf_writef_int(file_, ints_.data(), n);
        } else {
            written = sf_writef_float(file_, samples, n);
        }
        if (written == n) return true;
        *error = sf_strerror(file_);
        return false;
    }

    bool WriteStream(const float* samples, size_t frames, std::string* error) {
        bytes_.clear();
        PackSamples(WavSamplesOf(subtype_), samples, 2 * frames, &bytes_);
        const char* data = bytes_.data();
        size_t left = bytes_.size();
        while (left > 0) {
            ssize_t n = write(fd_, data, left);
            if (n < 0 && errno == EINTR && !Interrupted()) continue;
            if (n <= 0) {
                *error = n < 0 ? std::strerror(errno) : "it takes no more";
                return false;
            }
            data += n;
            left -= static_cast<size_t>(n);
        }
        return true;
    }

    // Rounding half up by truncating a positive number keeps the loop free
    // of calls and branches.
    static short Rounded16(float x) {
        int v = static_cast<int>(x * 32768.0f + 32768.5f) - 32768;
        return static_cast<short>(std::min(v, 32767));
    }

    // Rounded to the output's own steps, so that libsndfile's narrowing of
    // the left-justified value loses nothing.
    static int RoundedLeftJustified(float x, int bits) {
        const double scale = std::ldexp(1.0, bits - 1);
        long long v =
            static_cast<long long>(x * scale + scale + 0.5) - static_cast<long long>(scale);
        v = std::min(v, static_cast<long long>(scale) - 1);
        return static_cast<int>(static_cast<unsigned>(v) << (32 - bits));
    }

    SNDFILE* file_ = nullptr;
    int bits_ = 0;
    int fd_ = -1;
    int subtype_ = 0;
    std::vector<short> shorts_;
    std::vector<int> ints_;
    std::string bytes_;
};

// How IN's samples reach the codec's floats: as libsndfile reads them
// fastest and without loss.
enum class Path { Short, Int, Float };

Path PathFor(int inSubtype) {
    int bits = IntegerBits(inSubtype);
    if (bits == 16) return Path::Short;
    return bits > 0 ? Path::Int : Path::Float;
}

class Renderer {
  public:
    Renderer(SoundInput& in, const sim::wave::State& state)
        : in_(in), state_(state), processor_(in.Rate(), Fixed, &state_) {
        floats_.resize(2 * kChunkFrames);
    }

    // Renders up to `limit` frames (all of IN when negative) into `out`.
    // False, with `error` a whole message, when interrupted, when IN could
    // not be read to its end or OUT could not take the sound.
    bool Run(Output& out, long long limit, const std::string& inPath, const std::string& outPath,
             std::string* error) {
        const Path path = PathFor(in_.Subtype());
        // A read cut short by a signal ends like the end of the file; the
        // check after the loop tells them apart.
        while (!Interrupted() && (limit < 0 || frames_ < limit)) {
            size_t want = kChunkFrames;
            if (limit >= 0) want = std::min<size_t>(want, static_cast<size_t>(limit - frames_));
            size_t frames = Read(path, want);
            if (frames == 0) break;
            processor_.Process(floats_.data(), frames);
            ScaleBackAndClip(frames);
            std::string why;
            if (!out.Write(floats_.data(), frames, &why)) {
                *error = outPath + ": cannot be written (" + why + ")";
                return false;
            }
            frames_ += static_cast<long long>(frames);
        }
        if (Interrupted()) {
            *error = outPath + ": interrupted";
            return false;
        }
        if (!in_.Failure().empty()) {
            *error = inPath + ": cannot be read to its end (" + in_.Failure() + ")";
            return false;
        }
        return true;
    }

    long long Frames() const { return frames_; }
    const Clipping& Clipped() const { return clipping_; }

  private:
    size_t Read(Path path, size_t want) {
        constexpr float kShort = 1.0f / 32768 / kHeadroom, kInt = 1.0f / 2147483648.0f / kHeadroom;
        size_t frames = 0;
        switch (path) {
            case Path::Short:
                shorts_.resize(2 * want);
                frames = in_.ReadShort(shorts_.data(), want);
                for (size_t i = 0; i < 2 * frames; ++i) floats_[i] = shorts_[i] * kShort;
                break;
            case Path::Int:
                ints_.resize(2 * want);
                frames = in_.ReadInt(ints_.data(), want);
                for (size_t i = 0; i < 2 * frames; ++i) {
                    floats_[i] = static_cast<float>(ints_[i]) * kInt;
                }
                break;
            case Path::Float:
                frames = in_.ReadFloat(floats_.data(), want);
                clipping_.inputPeak =
                    std::max(clipping_.inputPeak, PeakOf(floats_.data(), 2 * frames));
                for (size_t i = 0; i < 2 * frames; ++i) floats_[i] *= 1.0f / kHeadroom;
                break;
        }
        return frames;
    }

    // One pass the vectoriser takes whole: the peak is kept as the bits of
    // a magnitude, which order as whole numbers do.
    void ScaleBackAndClip(size_t frames) {
        float* samples = floats_.data();
        const size_t n = 2 * frames;
        long long over = 0;
        uint32_t peakBits = 0;
        for (size_t i = 0; i < n; ++i) {
            float y = samples[i] * kHeadroom;
            float magnitude = std::fabs(y);
            peakBits = std::max(peakBits, std::bit_cast<uint32_t>(magnitude));
            over += magnitude > 1.0f;
            y = y < -1.0f ? -1.0f : y;
            samples[i] = y > 1.0f ? 1.0f : y;
        }
        clipping_.samples += over;
        clipping_.peak = std::max(clipping_.peak, std::bit_cast<float>(peakBits));
    }

    SoundInput& in_;
    sim::wave::State state_;
    sim::audio::Processor processor_;
    long long frames_ = 0;
    Clipping clipping_;
    std::vector<float> floats_;
    std::vector<short> shorts_;
    std::vector<int> ints_;
};

// Standard output, or an existing file that is neither regular nor a folder.
bool NamesAStream(const std::string& path) {
    struct stat file {};
    return path == "-" ||
           (stat(path.c_str(), &file) == 0 && !S_ISREG(file.st_mode) && !S_ISDIR(file.st_mode));
}

std::string Seconds(long long frames, int rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(frames) / rate);
    return text;
}

void Warn(const std::string& message) {
    std::fprintf(stderr, "mirelo-device: %s\n", message.c_str());
}

// The codec runs with kHeadroom of room above full scale: an output that
// reaches it went further, and the peak is said as a bound, with IN's own
// peak when that is what lies beyond.
void ReportClipping(const std::string& outPath, const Clipping& clipping) {
    if (clipping.samples == 0) return;
    char peak[160];
    std::string advice = "; turn the volume or the shelves down";
    if (clipping.peak < kHeadroom) {
        std::snprintf(peak, sizeof peak, "%.2f (%+.1f dB over full scale)", clipping.peak,
                      20 * std::log10(clipping.peak));
    } else if (clipping.inputPeak > 1.0f) {
        std::snprintf(peak, sizeof peak,
                      "%+.0f dB or more over full scale (IN's own samples reach %.2f, %+.1f dB)",
                      20 * std::log10(kHeadroom), clipping.inputPeak,
                      20 * std::log10(clipping.inputPeak));
        advice = "; IN itself lies far beyond full scale";
    } else {
        std::snprintf(peak, sizeof peak, "%+.0f dB or more over full scale",
                      20 * std::log10(kHeadroom));
    }
    Warn(outPath + ": clipped " + std::to_string(clipping.samples) + " samples, peak " + peak +
         advice);
}

// Writes the WAV header; for a file it is written again at the end.
bool WriteWavHeader(int fd, const SoundInput& in, int subtype, long long frames, bool growable,
                    bool again) {
    std::string header = WavHeader(in.Rate(), 2, WavSamplesOf(subtype), frames, growable);
    if (again)
        return pwrite(fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size());
    return write(fd, header.data(), header.size()) == static_cast<ssize_t>(header.size());
}

// Fills a stream up to the length its header promised, with silence.
bool PadWithSilence(Output& output, long long frames, std::string* why) {
    std::vector<float> silence(2 * kChunkFrames, 0.0f);
    while (frames > 0) {
        size_t n = static_cast<size_t>(std::min<long long>(frames, kChunkFrames));
        if (!output.Write(silence.data(), n, why)) return false;
        frames -= static_cast<long long>(n);
    }
    return true;
}

// The format OUT's name asks for: 0, or the exit code of a refusal. A
// folder is refused before its name is looked at.
int ChooseFormat(const std::string& outPath, const SoundInput& in, SF_INFO* info) {
    std::error_code ec;
    if (std::filesystem::is_directory(outPath, ec)) {
        return Fail(outPath + ": cannot be written (it is a folder)");
    }
    // A stream named without an extension ("-", /dev/null) is a WAV.
    const bool plain = std::filesystem::path(outPath).extension().empty() || outPath == "-";
    const std::string formatName = plain && NamesAStream(outPath) ? outPath + ".wav" : outPath;
    std::string error;
    if (OutputFormatFor(formatName, in.Rate(), in.Subtype(), info, &error)) return kDone;
    std::fprintf(stderr, "mirelo-device: %s: cannot be written (%s)\n", outPath.c_str(),
                 error.c_str());
    return KnownOutputExtension(formatName) ? kFailed : kBadArguments;
}

struct Outcome {
    bool whole = false;
    std::string error;     // a whole message, when not whole
    bool padded = false;   // a stream's promised length was filled with silence
    long long frames = 0;  // of IN's, rendered
    Clipping clipping;
};

// IN through the codec into the open destination, in `info`'s format.
Outcome RenderInto(SoundInput& in, const sim::wave::State& state, Destination& destination,
                   SF_INFO info, const std::string& inPath, const std::string& outPath) {
    Outcome outcome;
    const bool stream = destination.IsStream();
    const int fd = destination.Fd();
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    const bool wav = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV;
    const long long known = in.Frames() < SF_COUNT_MAX ? in.Frames() : -1;
    // A stream's header cannot be put right afterwards: it counts what IN
    // says it holds, and the render fills that count.
    const long long promised = wav && stream ? known : -1;
    const std::string cannot = outPath + ": cannot be written (";
    SNDFILE* file = nullptr;
    if (wav && !WriteWavHeader(fd, in, subtype, known, !stream, false)) {
        outcome.error = cannot + std::strerror(errno) + ")";
        return outcome;
    }
    if (!wav && (file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE)) == nullptr) {
        outcome.error = cannot + sf_strerror(nullptr) + ")";
        return outcome;
    }
    Output output = wav ? Output(fd, subtype) : Output(file, subtype);
    Renderer renderer(in, state);
    outcome.whole = renderer.Run(output, promised, inPath, outPath, &outcome.error);
    outcome.frames = renderer.Frames();
    outcome.clipping = renderer.Clipped();
    std::string why;
    if (outcome.whole && promised > outcome.frames) {
        outcome.padded = true;
        outcome.whole = PadWithSilence(output, promised - outcome.frames, &why);
    } else if (outcome.whole && wav && !stream) {
        outcome.whole = WriteWavHeader(fd, in, subtype, outcome.frames, true, true);
        if (!outcome.whole) why = std::strerror(errno);
    }
    if (file != nullptr && sf_close(file) != 0 && outcome.whole) {
        outcome.whole = false;
        why = "closing failed";
    }
    if (!why.empty()) outcome.error = cannot + why + ")";
    return outcome;
}

}  // namespace

int Render(const Args& args) {
    if (args.size() != 2 && args.size() != 4) return WrongCount(kForm, args.size());
    sim::wave::State state;
    std::string problem;
    if (!ParseRenderSettings(args, &state, &problem)) return BadArguments(problem);
    const std::string& inPath = args[0];
    const std::string& outPath = args[1];
    std::string error;
    std::unique_ptr<SoundInput> in = SoundInput::Open(inPath, &error);
    if (!in) return Fail(inPath + ": " + error);
    SF_INFO info{};
    if (int code = ChooseFormat(outPath, *in, &info); code != kDone) return code;

    CatchInterrupts();
    const Destination::Input identity{in->Device(), in->Inode()};
    // Opening a FIFO waits for its reader; Ctrl+C ends the wait.
    std::unique_ptr<Destination> destination = Destination::Open(outPath, &identity, &error);
    if (!destination) {
        Fail(error);
        return Interrupted() ? InterruptedExitCode() : kFailed;
    }
    const std::string lost =
        destination->IsStream() ? "; the stream ends short" : "; nothing written";
    AbandonOnInterrupt("mirelo-device: " + outPath + ": interrupted" + lost);
    Outcome outcome = RenderInto(*in, state, *destination, info, inPath, outPath);
    AbandonOnInterrupt("");  // whole now, or given up: an interrupt no longer ends it
    if (!outcome.whole) {
        Fail(outcome.error + lost);
        return Interrupted() ? InterruptedExitCode() : kFailed;
    }
    if (!destination->Commit(&error)) return Fail(error);
    const bool known = in->Frames() < SF_COUNT_MAX;
    if (in->HeaderPromisesMore() || (known && outcome.frames < in->Frames())) {
        Warn(inPath + ": is cut short; rendered the " + Seconds(outcome.frames, in->Rate()) +
             " it holds" +
             (outcome.padded ? ", then silence to the length its header promised" : ""));
    }
    ReportClipping(outPath, outcome.clipping);
    return kDone;
}

}  // namespace mirelo_device
