// response [--png FILE]: the codec's present response to mid and side tones,
// as a table and, if asked, a plot.
#include "audio/response.h"

#include "audio/settings.h"
#include "plot.h"
#include "response_table.h"
#include "tool.h"

namespace mirelo_device {

int Response(const Args& args) {
    bool plot = args.size() == 2 && args[0] == "--png";
    if (args.size() == 1 && args[0] == "--png") return BadArguments("response: --png needs FILE");
    if (args.size() > 2) return WrongCount("response [--png FILE]", args.size());
    if (!args.empty() && !plot) {
        return BadArguments("response: the only option is --png FILE, not '" + args[0] + "'");
    }
    if (plot) {
        if (int refused = RefuseNonPngName(args[1]); refused != kDone) return refused;
    }
    sim::wave::State state = sim::wave::ReadState();
    std::vector<sim::audio::ResponsePoint> points = sim::audio::MeasureResponse(state);
    std::string settings = sim::audio::Describe(state);
    if (plot) {
        std::string error;
        if (!PlotResponse(args[1], points, settings, &error)) return Fail(error);
    }
    PrintResponseTable(settings, points);
    return kDone;
}

}  // namespace mirelo_device
