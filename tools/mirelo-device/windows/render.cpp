// render IN OUT [RECORD VOLUME]: IN through the codec as fast as it goes,
// into a stereo WAV file of IN's rate and sample format.
#include <vector>

#include "audio/processor.h"
#include "devices/wave_state.h"
#include "tool.h"
#include "wave_output.h"

namespace mirelo_device_windows {
namespace {

constexpr const char* kForm = "render IN OUT [RECORD VOLUME]  (RECORD: 18 hex digits, VOLUME: 8)";
constexpr size_t kChunkBlocks = 16;

sim::wave::State Fixed(void* context) {
    return *static_cast<const sim::wave::State*>(context);
}

bool ParseSettings(const Args& args, sim::wave::State* state) {
    if (args.size() == 2) {
        *state = sim::wave::ReadState();
        return true;
    }
    return sim::wave::ParseRecord(args[2], &state->record) &&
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
    std::unique_ptr<WaveInput> in = WaveInput::Open(Wide(inPath), &error);
    if (!in) return Fail(inPath + ": " + error);

    CatchInterrupts();
    WaveOutput out(Wide(outPath), in->Format());
    if (!out.Create(&error)) return Fail(outPath + ": " + error);
    sim::audio::Processor processor(in->Format().rate, Fixed, &state);
    const size_t chunk = processor.BlockFrames() * kChunkBlocks;
    std::vector<float> samples(2 * chunk);
    while (!Interrupted()) {
        const size_t frames = in->ReadStereo(samples.data(), chunk);
        if (frames == 0) break;
        processor.Process(samples.data(), frames);
        if (!out.Write(samples.data(), frames, &error)) return Fail(outPath + ": " + error);
    }
    if (Interrupted()) return Fail(outPath + ": interrupted; nothing written");
    if (!in->Failure().empty()) {
        return Fail(inPath + ": cannot be read to its end (" + in->Failure() + ")");
    }
    if (!out.Commit(&error)) return Fail(outPath + ": " + error);
    return kDone;
}

}  // namespace mirelo_device_windows
