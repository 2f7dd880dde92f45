// The requests of mirelo-device that the process showing the screen serves.
#pragma once

#include <string>
#include <vector>

#include "control/control.h"

namespace sim::display {

struct VerbOutcome {
    control::Reply reply;
    bool whenIdle = false;  // the reply waits until the program has handled the input
};

VerbOutcome RunDeviceVerb(const control::Request& request);

// The `status` object: screen, windows, tray, box and menu.
std::string StatusJson();

}  // namespace sim::display
