#include "interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace mirelo_device {
namespace {

volatile sig_atomic_t g_interrupted = 0;

// What the handler removes and says when abandoning; filled in before
// g_abandon is set, so the handler never sees them half written.
char g_abandonPath[PATH_MAX];
char g_abandonMessage[PATH_MAX + 128];
volatile sig_atomic_t g_abandon = 0;

void OnSignal(int) {
    g_interrupted = 1;
    if (!g_abandon) return;
    unlink(g_abandonPath);
    ssize_t ignored = write(STDERR_FILENO, g_abandonMessage, std::strlen(g_abandonMessage));
    (void)ignored;
    _exit(1);
}

}  // namespace

void CatchInterrupts() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void AbandonOnInterrupt(const std::string& path, const std::string& message) {
    g_abandon = 0;
    if (path.empty() || path.size() >= sizeof g_abandonPath) return;
    std::memcpy(g_abandonPath, path.c_str(), path.size() + 1);
    std::string line = message.substr(0, sizeof g_abandonMessage - 2) + "\n";
    std::memcpy(g_abandonMessage, line.c_str(), line.size() + 1);
    g_abandon = 1;
}

bool Interrupted() {
    return g_interrupted != 0;
}

}  // namespace mirelo_device
