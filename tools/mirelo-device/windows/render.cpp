// render IN OUT [RECORD VOLUME]: IN through the codec as fast as it goes,
// into a stereo WAV file of IN's rate and sample format.
#include <cstdio>
#include <vector>

#include "audio/processor.h"
#include "devices/wave_state.h"
#include "tool.h"
#include "wave_output.h"

namespace mirelo_device_windows {
namespace {

constexpr const char* kForm = "render IN OUT [RECORD VOLUME]";
// Codec blocks handled in one pass of Render's loop. An interrupt is noticed between passes, so a
// larger number makes it wait longer.
constexpr size_t kChunkBlocks = 16;

// Gives the processor the same settings whenever it asks, so a change to the driver's state during
// a render has no effect on it. The context is the address of Render's own state, which is
// declared before the processor and so outlives it.
sim::wave::State Fixed(void* context) {
    return *static_cast<const sim::wave::State*>(context);
}

// Changes only A to Z and leaves other bytes alone, so UTF-8 names pass through whole.
std::string Lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

// OUT is written as WAV when its name ends in .wav or has no extension; the
// other names the simulated device's tool writes are refused with exit code
// 1, any other name with 2, as there.
int RefuseOutputName(const std::string& out) {
    if (out == "-") return Fail("-: standard output is not written here; name a WAV file");
    // Folders are cut off first, so that the dot in "a.b/out" is not taken for an extension. A
    // name whose only dot comes first, such as ".take", counts as having none, while "take.1.WAV"
    // is judged by ".wav".
    const size_t slash = out.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? out : out.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return kDone;
    const std::string extension = Lowered(name.substr(dot));
    if (extension == ".wav") return kDone;
    for (const char* other : {".flac", ".ogg", ".opus", ".mp3"}) {
        if (extension == other) {
            return Fail(out + ": cannot be written (only WAV files are written on Windows)");
        }
    }
    std::fprintf(stderr, "mirelo-device: %s: cannot be written (the name must end in .wav)\n",
                 out.c_str());
    return kBadArguments;
}

}  // namespace

int Render(const Args& args) {
    sim::wave::State state;
    if (args.size() != 2 && args.size() != 4) return WrongCount(kForm, args.size());
    std::string problem;
    if (!ParseRenderSettings(args, &state, &problem)) return BadArguments(problem);
    const std::string& inPath = args[0];
    const std::string& outPath = args[1];
    std::string error;
    std::unique_ptr<WaveInput> in = WaveInput::Open(Wide(inPath), &error);
    if (!in) return Fail(inPath + ": " + error);
    // The name is checked before WaveOutput is made, so a refused name creates no file.
    if (int refused = RefuseOutputName(outPath); refused != kDone) return refused;

    CatchInterrupts();
    WaveOutput out(Wide(outPath), in->Format());
    if (!out.Create(&error)) return Fail(outPath + ": " + error);
    sim::audio::Processor processor(in->Format().rate, Fixed, &state);
    const size_t chunk = processor.BlockFrames() * kChunkBlocks;
    // Two floats a frame even when IN is mono, since ReadStereo fills both sides.
    std::vector<float> samples(2 * chunk);
    while (!Interrupted()) {
        const size_t frames = in->ReadStereo(samples.data(), chunk);
        // No frames means the end of IN or a failure to read it; Failure tells them apart after
        // the loop.
        if (frames == 0) break;
        processor.Process(samples.data(), frames);
        if (!out.Write(samples.data(), frames, &error)) return Fail(outPath + ": " + error);
    }
    // Both this check and the one for a read failure must stay ahead of Commit, or a partly
    // rendered sound would be committed as a finished one.
    if (Interrupted()) {
        Fail(outPath + ": interrupted; nothing written");
        return InterruptedExitCode();
    }
    if (!in->Failure().empty()) {
        return Fail(inPath + ": cannot be read to its end (" + in->Failure() + ")");
    }
    if (!out.Commit(&error)) return Fail(outPath + ": " + error);
    // A shortened IN is still a success: what it holds is rendered, and the note gives its length,
    // for example "1.50 s" for 66150 frames at 44100 Hz.
    if (in->CutShort()) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f s",
                      static_cast<double>(in->Frames()) / in->Format().rate);
        std::fprintf(stderr, "mirelo-device: %s: is cut short; rendered the %s it holds\n",
                     inPath.c_str(), seconds);
    }
    return kDone;
}

}  // namespace mirelo_device_windows
