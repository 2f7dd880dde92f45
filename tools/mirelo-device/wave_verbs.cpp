// codec and codec-set: the wave driver's state, read and set in its file.
#include <cstdio>

#include "devices/wave_state.h"
#include "words.h"

namespace mirelo_device {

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
    bool written = sim::wave::WriteRecord(record);
    if (args.size() == 2) written = sim::wave::WriteVolume(volume) && written;
    return Stored(written);
}

}  // namespace mirelo_device
