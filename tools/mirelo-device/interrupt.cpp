#include "interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace mirelo_device {
namespace {

volatile sig_atomic_t g_signal = 0;

// What the handler removes and says when abandoning; each is filled in
// while the handler is told to leave it alone, so it never sees one half
// written.
char g_removePath[PATH_MAX];
volatile sig_atomic_t g_remove = 0;
char g_abandonMessage[PATH_MAX + 128];
volatile sig_atomic_t g_abandon = 0;

void OnSignal(int number) {
    g_signal = number;
    if (!g_abandon) return;
    if (g_remove) unlink(g_removePath);
    ssize_t ignored = write(STDERR_FILENO, g_abandonMessage, std::strlen(g_abandonMessage));
    (void)ignored;
    _exit(128 + number);
}

}  // namespace

void CatchInterrupts() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void AbandonOnInterrupt(const std::string& message) {
    g_abandon = 0;
    if (message.empty()) return;
    std::string line = message.substr(0, sizeof g_abandonMessage - 2) + "\n";
    std::memcpy(g_abandonMessage, line.c_str(), line.size() + 1);
    g_abandon = 1;
}

void RemoveOnInterrupt(const std::string& path) {
    g_remove = 0;
    if (path.empty() || path.size() >= sizeof g_removePath) return;
    std::memcpy(g_removePath, path.c_str(), path.size() + 1);
    g_remove = 1;
}

bool Interrupted() {
    return g_signal != 0;
}

int InterruptedExitCode() {
    return 128 + (g_signal != 0 ? g_signal : SIGINT);
}

}  // namespace mirelo_device
