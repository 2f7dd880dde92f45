// What a program of the device answers on its command line: it takes no
// arguments, and the host's conventions for asking its version or its usage
// are answered before anything of the device starts. Portable: the simulated
// device's entry and the Windows build's share it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sim::entry {

struct ArgumentsAnswer {
    int exitCode = -1;  // -1: start the program
    std::string out;    // for standard output
    std::string err;    // for standard error
};

// The name the program answers under: the last part of the path it was
// started by, without a ".exe".
std::string ProgramName(std::string_view path);

// `words` are the arguments after the program's own name.
ArgumentsAnswer AnswerArguments(const std::string& name, const std::vector<std::string>& words);

}  // namespace sim::entry
