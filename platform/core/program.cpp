/*
 * Hands out the C library's short program name, without folders.
 */
#include "core/program.h"

#include <errno.h>

namespace sim {

const char* ProgramName() {
    return program_invocation_short_name;
}

}  // namespace sim
