// The response drawn with cairo: mid and side against a logarithmic
// frequency axis from 20 Hz to 20 kHz, over a grid of decibels.
#pragma once

#include <string>
#include <vector>

#include "audio/response.h"

namespace mirelo_device {

// Writes the plot as a PNG; false with `error` a whole message when FILE
// cannot be written.
bool PlotResponse(const std::string& file, const std::vector<sim::audio::ResponsePoint>& points,
                  const std::string& settings, std::string* error);

}  // namespace mirelo_device
