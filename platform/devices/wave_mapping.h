// The driver's state file of the device's home in force, as a platform opens
// it: wave_state.cpp reads and writes it the same way on every platform.
#pragma once

#include <filesystem>

#include "wave_file.h"
#include "wave_layout.h"

namespace sim::wave {

struct Mapping {
    layout::Layout* shared;      // mapped for every process of the device, or this one's own
    const file::Folder* folder;  // where the state and its lock file are
    bool own;                    // the state is this process's own: no other writes it
};

// Each platform's: the home in force, its state file opened on first use.
Mapping CurrentMapping();

// A process keeps the state of every home it has used, as a caller may still
// hold one. A test that moves through many homes lets them go, once nothing
// uses them, so that their descriptors do not pile up; their mappings stay.
void ForgetHomesForTesting();

}  // namespace sim::wave
