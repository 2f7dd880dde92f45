// The driver's state file of the device's home in force, as a platform opens
// it: wave_state.cpp reads and writes it the same way on every platform.
#pragma once

#include <filesystem>

#include "wave_layout.h"
#include "wave_writers.h"

namespace sim::wave {

struct Mapping {
    layout::Layout* shared;  // mapped for every process of the device, or this one's own
    Writers& writers;
};

// Each platform's: the home in force, its state file opened on first use.
Mapping CurrentMapping();

}  // namespace sim::wave
