// Error codes the kernel sets that the program's own header has no name for.
#pragma once

#include "sim/ce_api.h"

namespace sim::kernel {

constexpr DWORD kErrorInsufficientBuffer = 122;
constexpr DWORD kErrorModNotFound = 126;

}  // namespace sim::kernel
