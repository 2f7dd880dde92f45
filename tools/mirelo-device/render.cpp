// render IN OUT [RECORD VOLUME]: IN through the codec as fast as it goes,
// into a WAV file of IN's rate and sample format.
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/processor.h"
#include "devices/wave_state.h"
#include "interrupt.h"
#include "sound_file.h"
#include "tool.h"

namespace mirelo_device {
namespace {

constexpr const char* kForm = "render IN OUT [RECORD VOLUME]  (RECORD: 18 hex digits, VOLUME: 8)";
constexpr size_t kChunkBlocks = 16;

sim::wave::State Fixed(void* context) {
    return *static_cast<const sim::wave::State*>(context);
}

// Bits of the whole-number formats the samples are rounded to; 0 for the
// others, which go through libsndfile's own float conversion.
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

// IN's sample format where a WAV file can hold it (signed 8-bit becomes
// WAV's unsigned 8-bit), 32-bit float otherwise.
SF_INFO OutputInfo(const SoundInput& in) {
    SF_INFO info{};
    info.samplerate = in.Rate();
    info.channels = 2;
    int subtype = in.Subtype() == SF_FORMAT_PCM_S8 ? SF_FORMAT_PCM_U8 : in.Subtype();
    // Beyond 4 GB of data a plain WAV header cannot count; RF64 can. An input
    // of unknown length (a pipe, say) says SF_COUNT_MAX and stays a WAV.
    constexpr long long kWavFrames = 0xFFFF0000LL / (2 * 4);
    bool known = in.Frames() < SF_COUNT_MAX;
    int container = known && in.Frames() > kWavFrames ? SF_FORMAT_RF64 : SF_FORMAT_WAV;
    info.format = container | subtype;
    if (!sf_format_check(&info)) info.format = container | SF_FORMAT_FLOAT;
    return info;
}

// How the samples travel between the files and the codec's floats.
enum class Path { Short, Int, Float };

Path PathFor(int bits) {
    if (bits == 16) return Path::Short;
    return bits > 0 ? Path::Int : Path::Float;
}

class Renderer {
  public:
    Renderer(SoundInput& in, SNDFILE* out, const sim::wave::State& state)
        : in_(in), out_(out), state_(state), processor_(in.Rate(), Fixed, &state_) {
        chunk_ = processor_.BlockFrames() * kChunkBlocks;
        floats_.resize(2 * chunk_);
        shorts_.resize(2 * chunk_);
        ints_.resize(2 * chunk_);
    }

    // False, with `error` naming the file and the reason, when interrupted,
    // when IN could not be read to its end or OUT could not take the sound.
    bool Run(int bits, const std::string& inPath, const std::string& outPath, std::string* error) {
        Path path = PathFor(bits);
        // A read cut short by a signal ends like the end of the file; the
        // check after the loop tells them apart.
        while (!Interrupted()) {
            size_t frames = Read(path);
            if (frames == 0) break;
            processor_.Process(floats_.data(), frames);
            if (Write(path, bits, frames) != static_cast<sf_count_t>(frames)) {
                *error = outPath + ": cannot be written (" + sf_strerror(out_) + ")";
                return false;
            }
        }
        if (Interrupted()) {
            *error = outPath + ": interrupted; nothing written";
            return false;
        }
        if (!in_.Failure().empty()) {
            *error = inPath + ": cannot be read to its end (" + in_.Failure() + ")";
            return false;
        }
        return true;
    }

  private:
    size_t Read(Path path) {
        size_t frames = 0;
        switch (path) {
            case Path::Short:
                frames = in_.ReadShort(shorts_.data(), chunk_);
                for (size_t i = 0; i < 2 * frames; ++i) floats_[i] = shorts_[i] * (1.0f / 32768);
                break;
            case Path::Int:
                frames = in_.ReadInt(ints_.data(), chunk_);
                for (size_t i = 0; i < 2 * frames; ++i) {
                    floats_[i] = static_cast<float>(ints_[i]) * (1.0f / 2147483648.0f);
                }
                break;
            case Path::Float:
                frames = in_.ReadFloat(floats_.data(), chunk_);
                break;
        }
        return frames;
    }

    sf_count_t Write(Path path, int bits, size_t frames) {
        const sf_count_t n = static_cast<sf_count_t>(frames);
        switch (path) {
            case Path::Short:
                for (size_t i = 0; i < 2 * frames; ++i) shorts_[i] = Rounded16(floats_[i]);
                return sf_writef_short(out_, shorts_.data(), n);
            case Path::Int:
                for (size_t i = 0; i < 2 * frames; ++i)
                    ints_[i] = RoundedLeftJustified(floats_[i], bits);
                return sf_writef_int(out_, ints_.data(), n);
            case Path::Float:
                return sf_writef_float(out_, floats_.data(), n);
        }
        return 0;
    }

    // The codec's output lies in [-1, 1]. Rounding half up by truncating a
    // positive number keeps the loop free of calls and branches.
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

    SoundInput& in_;
    SNDFILE* out_;
    sim::wave::State state_;
    sim::audio::Processor processor_;
    size_t chunk_ = 0;
    std::vector<float> floats_;
    std::vector<short> shorts_;
    std::vector<int> ints_;
};

bool ParseSettings(const Args& args, sim::wave::State* state) {
    if (args.size() == 2) {
        *state = sim::wave::ReadState();
        return true;
    }
    return sim::wave::ParseRecord(args[2], &state->record) && args[3].size() == 8 &&
           sim::wave::ParseVolume(args[3], &state->volume);
}

}  // namespace

int Render(const Args& args) {
    sim::wave::State state;
    if ((args.size() != 2 && args.size() != 4) || !ParseSettings(args, &state)) {
        return Usage(kForm);
    }
    const std::string& inPath = args[0];
    const std::string& outPath = args[1];
    std::string error;
    std::unique_ptr<SoundInput> in = SoundInput::Open(inPath, &error);
    if (!in) return Fail(inPath + ": " + error);

    CatchInterrupts();
    TemporaryOutput temporary(outPath);
    int fd = temporary.Create(&error);
    if (fd < 0) return Fail(outPath + ": " + error);
    AbandonOnInterrupt(temporary.Path().string(),
                       "mirelo-device: " + outPath + ": interrupted; nothing written");
    SF_INFO info = OutputInfo(*in);
    SNDFILE* out = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (out == nullptr) {
        close(fd);
        return Fail(outPath + ": cannot be written (" + sf_strerror(nullptr) + ")");
    }
    Renderer renderer(*in, out, state);
    bool rendered =
        renderer.Run(IntegerBits(info.format & SF_FORMAT_SUBMASK), inPath, outPath, &error);
    if (sf_close(out) != 0 && rendered) {
        rendered = false;
        error = outPath + ": cannot be written (closing failed)";
    }
    if (!rendered) return Fail(error);
    AbandonOnInterrupt("", "");  // whole now: an interrupt no longer takes it away
    if (!temporary.Commit(&error)) return Fail(outPath + ": " + error);
    return kDone;
}

}  // namespace mirelo_device
