// The table response prints in both builds of the tool: the settings, then
// a line of mid and side gain a frequency.
#pragma once

#include <string>
#include <vector>

#include "audio/response.h"

namespace mirelo_device {

void PrintResponseTable(const std::string& settings,
                        const std::vector<sim::audio::ResponsePoint>& points);

}  // namespace mirelo_device
