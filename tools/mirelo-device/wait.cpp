// mirelo-device wait [SECONDS]: for scripts that start a program and drive
// it at once, the moment its window is on the screen.
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "control/control.h"
#include "core/device.h"
#include "core/path_text.h"
#include "tool.h"

namespace mirelo_device {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kDefaultSeconds = 5;
// An hour is the longest wait, 3600 itself included.
constexpr double kLongestSeconds = 3600;
constexpr int kPeerTimeoutMs = 1000;
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// What one look over the peers found: no peer answered, at least one answered but none listed a
// shown window, or a window is shown.
enum class Seen { NoProgram, NoWindow, Window };

// Seconds as a person writes them: "5", "0.5", "2.25".
bool ParseSeconds(const std::string& text, double* seconds) {
    // Digits and one inner point are all that pass, which shuts out signs, spaces, exponents and
    // the words for infinity that strtod would take. "5.", ".5" and "1.2.3" are refused too.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos ||
        text.find('.') != text.rfind('.') || text.front() == '.' || text.back() == '.') {
        return false;
    }
    double value = std::strtod(text.c_str(), nullptr);
    // A refused value leaves `seconds` as it was.
    if (value > kLongestSeconds) return false;
    *seconds = value;
    return true;
}

// One "windows" answer: a line a window, "handle shown title".
bool ListsAShownWindow(const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        unsigned long long handle = 0;
        int shown = 0;
        // The title is not read, so it may hold spaces or be empty; a line that does not begin
        // with two numbers is passed over.
        if (fields >> handle >> shown && shown == 1) return true;
    }
    return false;
}

Seen LookAtPrograms() {
    Seen seen = Seen::NoProgram;
    for (pid_t peer : sim::control::Peers()) {
        sim::control::Reply reply;
        // A peer that gives no answer in its time does not count as a running program, and the
        // look goes on to the next.
        if (!sim::control::Call(peer, sim::control::Request{{"windows"}, {}}, &reply,
                                kPeerTimeoutMs)) {
            continue;
        }
        // An answer of whatever status shows that a program runs; just a kDone one has its windows
        // read.
        seen = Seen::NoWindow;
        if (reply.status == kDone && ListsAShownWindow(reply.text)) return Seen::Window;
    }
    return seen;
}

}  // namespace

int Wait(const Args& args) {
    double seconds = kDefaultSeconds;
    if (args.size() > 1) return WrongCount("wait [SECONDS]", args.size());
    if (args.size() == 1 && !ParseSeconds(args[0], &seconds)) {
        return BadArguments("wait: SECONDS is a number like 2 or 0.5 up to 3600, not '" + args[0] +
                            "'");
    }
    // The steady clock keeps the deadline in place when the system's time is set meanwhile.
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(seconds));
    for (;;) {
        // The look comes before the deadline is checked, so "wait 0" still looks once, and a
        // window found by a look that ends late counts. The message on failure follows the last
        // look alone.
        Seen seen = LookAtPrograms();
        if (seen == Seen::Window) return kDone;
        if (Clock::now() >= deadline) {
            if (seen == Seen::NoProgram) return NoProgram();
            return Fail("no program shows a window on the device at " +
                        sim::device::PathForPeople(sim::device::Current().home));
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

}  // namespace mirelo_device
