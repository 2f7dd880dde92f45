/*
 * Redraws the position and the driver's settings through the build's own callback, and breaks the
 * line only if one was drawn.
 */
#include "play_progress.h"

#include <cstdio>

#include "audio/settings.h"
#include "devices/wave_state.h"

namespace mirelo_device {
namespace {

std::string Clock(long long frames, int rate) {
    long long seconds = frames / rate;
    char text[32];
    std::snprintf(text, sizeof(text), "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

}  // namespace

void PlayProgress::Update(long long played) {
    // At 48000 Hz a redraw waits for 4800 more frames; last_ starts far below zero, so the first
    // call passes.
    if (!shown_ || played - last_ < rate_ / 10) return;
    last_ = played;
    show_(Clock(played, rate_) + " / " + Clock(total_, rate_) + "  " +
          sim::audio::Describe(sim::wave::ReadState()));
    std::fflush(stdout);
}

void PlayProgress::End() {
    if (shown_ && last_ >= 0) std::printf("\n");
}

}  // namespace mirelo_device
