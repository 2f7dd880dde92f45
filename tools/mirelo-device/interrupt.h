// Ctrl+C and termination requests for the verbs that run a while: they
// finish their files properly instead of dying half way.
#pragma once

#include <string>

namespace mirelo_device {

void CatchInterrupts();
bool Interrupted();

// From now on an interrupt removes `path`, prints `message` and ends the
// process at once with exit code 1: for a verb that may be waiting in a read
// that the sound library restarts after a signal (a slow pipe, say). An
// empty path stops it.
void AbandonOnInterrupt(const std::string& path, const std::string& message);

}  // namespace mirelo_device
