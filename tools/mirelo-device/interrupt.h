// Ctrl+C and termination requests for the verbs that run a while: they
// finish their files properly instead of dying half way.
#pragma once

namespace mirelo_device {

void CatchInterrupts();
bool Interrupted();

}  // namespace mirelo_device
