#include <windows.h>

#include <atomic>

#include "words.h"

namespace mirelo_device {
namespace {

std::atomic<bool> g_interrupted{false};

// Runs on a thread of its own, which the system starts for the event; the
// verbs look at the flag between blocks and end in order.
BOOL WINAPI OnConsoleEvent(DWORD) {
    g_interrupted = true;
    return TRUE;
}

}  // namespace

void CatchInterrupts() {
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool Interrupted() {
    return g_interrupted;
}

int InterruptedExitCode() {
    return 130;
}

}  // namespace mirelo_device
