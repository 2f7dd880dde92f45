// The rule of the device's foreground, apart from the programs it is kept
// for: the program whose active window came to the top last has it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>

namespace sim::devserver {

struct Activation {
    pid_t pid = 0;
    bool active = false;  // the program has an active window
    uint64_t at = 0;      // when that window came to the top
};

struct ForegroundChange {
    pid_t foreground = 0;   // 0: no program has it
    pid_t deactivated = 0;  // the program to tell that it lost it, 0 for none
    bool lost = false;      // it went from a program to none
};

ForegroundChange NextForeground(pid_t current, std::span<const Activation> programs);

}  // namespace sim::devserver
