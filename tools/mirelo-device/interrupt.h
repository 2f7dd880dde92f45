// Ctrl+C and termination requests for the verbs that run a while: they
// finish their files properly instead of dying half way.
#pragma once

#include <string>

#include "words.h"

namespace mirelo_device {

// CatchInterrupts, Interrupted and InterruptedExitCode (words.h): the exit
// code is what a shell expects of a tool a signal stopped, 128 and its
// number.

// From now on an interrupt prints `message` and ends the process at once
// with InterruptedExitCode(), having removed the file RemoveOnInterrupt
// named: for a verb that may be waiting in a read that the sound library
// restarts after a signal (a slow pipe, say). An empty message stops it.
void AbandonOnInterrupt(const std::string& message);
// The file an abandoning interrupt removes; empty for none.
void RemoveOnInterrupt(const std::string& path);

}  // namespace mirelo_device
