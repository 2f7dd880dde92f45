// The line that tells someone at a terminal that the device they started has
// no window: a headless screen would otherwise look like a hang.
#include <climits>
#include <cstdio>

#include "display/display.h"

#include "backend.h"
#include "core/device.h"
#include "core/path_text.h"
#include "core/program.h"

namespace sim::display {

void AnnounceHeadlessScreen(int width, int height) {
    std::string home = device::PathForPeople(device::Current().home);
    char line[512 + PATH_MAX];
    std::snprintf(line, sizeof line,
                  "%s: headless %dx%d device at %s \u2014 screenshot: mirelo-device screenshot "
                  "shot.png; stop: Ctrl+C or mirelo-device ok",
                  sim::ProgramName(), width, height, home.c_str());
    Notice(line, 0);
}

}  // namespace sim::display
