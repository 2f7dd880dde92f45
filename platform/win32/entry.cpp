// The process's entry: the run-time start-up calls wWinMain (the build links
// with -municode), which passes everything to the program's WinMain in the
// handheld's form (compiled as ShimProgramMain, see ce_shim.h) and returns its
// result as the exit code.
#include "ceplatform.h"

extern "C" int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine,
                               int showCommand) {
    return ShimProgramMain(instance, previous, commandLine, showCommand);
}
