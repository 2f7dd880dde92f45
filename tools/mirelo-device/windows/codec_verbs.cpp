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
    if (written && sim::wave::StateIsShared()) return kDone;
    return Fail("the wave driver's state cannot be stored in " + ce_shim::DeviceHome().string());
}

std::string Db(double db) {
    if (std::isinf(db)) return "-inf";
    char text[32];
    std::snprintf(text, sizeof(text), "%+.2f", db);
    return text;
}

}  // namespace

int Codec(const Args& args) {
    if (!args.empty()) return Usage("codec");
    std::printf("%s\n", sim::wave::FormatState(sim::wave::ReadState()).c_str());
    return kDone;
}

int CodecSet(const Args& args) {
    sim::wave::Record record{};
    uint32_t volume = 0;
    if (args.empty() || args.size() > 2 || !sim::wave::ParseRecord(args[0], &record) ||
        (args.size() == 2 && !sim::wave::ParseVolume(args[1], &volume))) {
        return Usage("codec-set RECORD [VOLUME]  (RECORD: 18 hex digits, VOLUME: 8)");
    }
    bool written = sim::wave::WriteRecord(record);
    if (args.size() == 2) written = sim::wave::WriteVolume(volume) && written;
    return Stored(written);
}

int Response(const Args& args) {
    if (args.size() == 2 && args[0] == "--png") {
        return Fail("plots are drawn by the simulated device's tool, not on Windows");
    }
    if (!args.empty()) return Usage("response");
    sim::wave::State state = sim::wave::ReadState();
    std::vector<sim::audio::ResponsePoint> points = sim::audio::MeasureResponse(state);
    std::printf("%s\n%8s %9s %9s\n", sim::audio::Describe(state).c_str(), "Hz", "mid dB",
                "side dB");
    for (const sim::audio::ResponsePoint& p : points) {
        std::printf("%8g %9s %9s\n", p.hz, Db(p.midDb).c_str(), Db(p.sideDb).c_str());
    }
    return kDone;
}

}  // namespace mirelo_device_windows
