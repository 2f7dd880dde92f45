// The verbs that read and set the wave driver's state, and the codec's
// response to it.
#include <cmath>
#include <cstdio>

#include "audio/response.h"
#include "audio/settings.h"
#include "devices/wave_state.h"
#include "tool.h"
#include "win32/wave_home.h"

namespace mirelo_device_windows {
namespace {

// A change made only in this process's own copy of the state is lost with
// it: that is a failure, not a setting.
int Stored(bool written) {
    // Both conditions matter: WriteRecord and WriteVolume may report success while the state is
    // not shared.
    if (written && sim::wave::StateIsShared()) return kDone;
    return Fail("the wave driver's state cannot be stored in " + ce_shim::DeviceHome().string());
}

// Two decimals and always a sign, so 3 prints as "+3.00". Infinity is caught first, as a silent
// response has no finite level in decibels.
std::string Db(double db) {
    if (std::isinf(db)) return "-inf";
    char text[32];
    std::snprintf(text, sizeof(text), "%+.2f", db);
    return text;
}

}  // namespace

int Codec(const Args& args) {
    if (!args.empty()) return WrongCount("codec", args.size());
    std::printf("%s\n", sim::wave::FormatState(sim::wave::ReadState()).c_str());
    return kDone;
}

int CodecSet(const Args& args) {
    sim::wave::Record record{};
    uint32_t volume = 0;
    if (args.empty() || args.size() > 2)
        return WrongCount("codec-set RECORD [VOLUME]", args.size());
    if (!sim::wave::ParseRecord(args[0], &record)) {
        return BadArguments("codec-set: RECORD is 18 hex digits, not '" + args[0] + "'");
    }
    // VOLUME is checked before the record is written, so a command with one bad word changes
    // nothing.
    if (args.size() == 2 && !sim::wave::ParseVolume(args[1], &volume)) {
        return BadArguments("codec-set: VOLUME is 8 hex digits, not '" + args[1] + "'");
    }
    bool written = sim::wave::WriteRecord(record);
    // With one argument the stored volume is left alone. With two, the volume is written even if
    // the record's write failed, and both must succeed.
    if (args.size() == 2) written = sim::wave::WriteVolume(volume) && written;
    return Stored(written);
}

int Response(const Args& args) {
    // A lone --png passes the count check below, so it is caught here, before args[1] is read as
    // the file.
    if (args.size() == 1 && args[0] == "--png") return BadArguments("response: --png needs FILE");
    if (args.size() > 2) return WrongCount("response [--png FILE]", args.size());
    if (!args.empty() && args[0] != "--png") {
        return BadArguments("response: the only option is --png FILE, not '" + args[0] + "'");
    }
    // The checks above leave just the form "--png FILE" here, so args[1] exists. It is refused
    // with exit code 1, as a well-formed request that cannot be met, not as bad arguments.
    if (!args.empty()) return Fail(args[1] + ": plots are drawn by the simulated device's tool");
    // The state is read once, so the description and the measured points belong to the same
    // settings.
    sim::wave::State state = sim::wave::ReadState();
    std::vector<sim::audio::ResponsePoint> points = sim::audio::MeasureResponse(state);
    // The heading's widths of 8, 9 and 9 match those of the rows below; change them together.
    // Levels are printed as text so that "-inf" lines up too.
    std::printf("%s\n%8s %9s %9s\n", sim::audio::Describe(state).c_str(), "Hz", "mid dB",
                "side dB");
    for (const sim::audio::ResponsePoint& p : points) {
        std::printf("%8g %9s %9s\n", p.hz, Db(p.midDb).c_str(), Db(p.sideDb).c_str());
    }
    return kDone;
}

}  // namespace mirelo_device_windows
