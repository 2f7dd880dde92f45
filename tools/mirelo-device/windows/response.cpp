// response: the codec's present response to the wave driver's state, as a
// table; plots are the simulated device's tool's.
#include "audio/response.h"

#include "audio/settings.h"
#include "devices/wave_state.h"
#include "response_table.h"
#include "tool.h"

namespace mirelo_device_windows {

int Response(const Args& args) {
    if (args.size() == 1 && args[0] == "--png") return BadArguments("response: --png needs FILE");
    if (args.size() > 2) return WrongCount("response [--png FILE]", args.size());
    if (!args.empty() && args[0] != "--png") {
        return BadArguments("response: the only option is --png FILE, not '" + args[0] + "'");
    }
    if (!args.empty()) return Fail(args[1] + ": plots are drawn by the simulated device's tool");
    sim::wave::State state = sim::wave::ReadState();
    mirelo_device::PrintResponseTable(sim::audio::Describe(state),
                                      sim::audio::MeasureResponse(state));
    return kDone;
}

}  // namespace mirelo_device_windows
