// The one platform header of the application. On Windows it is the real
// system headers plus a thin shim for what only the handheld has; elsewhere
// it is the simulated device's declarations.
#pragma once

#ifdef _WIN32
// windows.h comes first: the others build on it.
#include <windows.h>

#include <mmsystem.h>
#include <shellapi.h>

#include "win32/ce_shim.h"
#else
#include "sim/ce_api.h"
#endif
