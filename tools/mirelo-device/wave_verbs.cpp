// codec and codec-set: the wave driver's state, read and set in its file;
// and the settings render takes, given or the driver's.
#include <cstdio>

#include "devices/wave_state.h"
#include "words.h"

namespace mirelo_device {
namespace {

// The driver holds any nine bytes; a setting's byte that the codec reads as
// another value is taken, with a word on how it is read.
void NoteHeldSettings(const std::string& verb, const sim::wave::Record& record) {
    const std::string held = sim::wave::HeldSettings(record);
    if (held.empty()) return;
    std::fprintf(stderr,
                 "mirelo-device: %s: the codec reads %s; the driver keeps the bytes given\n",
                 verb.c_str(), held.c_str());
}

}  // namespace

// Succeeds when the write worked and the state is shared as well; a write that stays unshared is
// reported as a failure.
int Stored(bool written) {
    if (written && sim::wave::StateIsShared()) return kDone;
    return Fail("the wave driver's state cannot be stored in " + HomeForPeople());
}

int Codec(const Args& args) {
    if (!args.empty()) return WrongCount("codec", args.size());
    std::printf("%s\n", sim::wave::FormatState(sim::wave::ReadState()).c_str());
    return kDone;
}

int CodecSet(const Args& args) {
    sim::wave::Record record{};
    uint32_t volume = 0;
    if (args.empty() || args.size() > 2) {
        return WrongCount("codec-set RECORD [VOLUME]", args.size());
    }
    if (!sim::wave::ParseRecord(args[0], &record)) {
        return BadArguments("codec-set: RECORD is 18 hex digits, not '" + args[0] + "'");
    }
    if (args.size() == 2 && !sim::wave::ParseVolume(args[1], &volume)) {
        return BadArguments("codec-set: VOLUME is 8 hex digits, not '" + args[1] + "'");
    }
    NoteHeldSettings("codec-set", record);
    bool written = sim::wave::WriteRecord(record);
    if (args.size() == 2) written = sim::wave::WriteVolume(volume) && written;
    return Stored(written);
}

bool ParseRenderSettings(const Args& args, sim::wave::State* state, std::string* problem) {
    if (args.size() == 2) {
        *state = sim::wave::ReadState();
        return true;
    }
    if (!sim::wave::ParseRecord(args[2], &state->record)) {
        *problem = "render: RECORD is 18 hex digits, not '" + args[2] + "'";
        return false;
    }
    if (!sim::wave::ParseVolume(args[3], &state->volume)) {
        *problem = "render: VOLUME is 8 hex digits, not '" + args[3] + "'";
        return false;
    }
    NoteHeldSettings("render", state->record);
    return true;
}

}  // namespace mirelo_device
