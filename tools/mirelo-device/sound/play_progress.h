// The line play shows while it plays, on both builds of the tool:
// "0:12 / 3:05  " and the driver's settings, about ten times a second, on a
// terminal only. Each build writes it over the last its own way.
#pragma once

#include <string>

namespace mirelo_device {

class PlayProgress {
  public:
    // `show` writes the line over the one before it.
    using Show = void (*)(const std::string& line);

    // `total` frames at `rate`; nothing is shown unless `shown`.
    PlayProgress(long long total, int rate, bool shown, Show show)
        : shown_(shown), total_(total), rate_(rate), show_(show) {}
    void Update(long long played);
    // Ends the line, if one was shown.
    void End();

  private:
    bool shown_;
    long long total_;
    int rate_;
    Show show_;
    long long last_ = -1000000000;
};

}  // namespace mirelo_device
