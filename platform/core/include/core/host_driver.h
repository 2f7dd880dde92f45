// The module that drives the host's window and sound output
// (driver/host_driver.h), loaded the first time either is opened.
#pragma once

#include <string>

#include "driver/host_driver.h"

namespace sim::host {

// The driver's table, loaded on the first call and kept for the life of the
// process (the host's libraries start threads that outlive any window).
// Null, with `error` saying why, when the module cannot be loaded; every
// later call gives the same answer.
const ce_host_driver* Driver(std::string* error);

}  // namespace sim::host
