// The running program's name, for the lines the device prints on its behalf:
// "mirelo: ..." in the program, "mirelo-device: ..." in the tool.
#pragma once

namespace sim {

const char* ProgramName();

}  // namespace sim
