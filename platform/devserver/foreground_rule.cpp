/*
 * Chooses as foreground the program with the newest activation among those with an active window,
 * keeping nothing between calls.
 */
#include "foreground_rule.h"

namespace sim::devserver {

ForegroundChange NextForeground(pid_t current, std::span<const Activation> programs) {
    const Activation* newest = nullptr;
    const Activation* previous = nullptr;
    for (const Activation& a : programs) {
        if (a.pid == current) previous = &a;
        // On equal times the program listed first stays.
        if (a.active && (newest == nullptr || a.at > newest->at)) newest = &a;
    }
    ForegroundChange change;
    change.foreground = newest ? newest->pid : 0;
    if (change.foreground == current) return change;
    change.lost = change.foreground == 0 && current != 0;
    // A program no longer listed gets no notice.
    if (previous != nullptr && previous->active) change.deactivated = current;
    return change;
}

}  // namespace sim::devserver
