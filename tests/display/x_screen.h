// An X server of the caller's own (Xvfb, 1024 x 768 at 24 bits), for the
// tests and benchmarks that watch the device's window as a person sees it:
// pixels read back from the X screen, and the mouse driven through the X
// server's own input path (XTEST).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace xscreen {

struct Place {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class VirtualScreen {
  public:
    // Starts Xvfb on a display number it picks; Ok() is false, and Why()
    // says why, when none can be started or reached.
    VirtualScreen();
    ~VirtualScreen();
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;

    bool Ok() const { return display_ != nullptr; }
    const std::string& Why() const { return why_; }
    // The value of DISPLAY that reaches it.
    const std::string& Name() const { return name_; }
    int Width() const;
    int Height() const;

    // A rectangle of the screen as it shows, each pixel cut to 5-6-5.
    std::vector<uint16_t> Read565(int x, int y, int width, int height) const;
    // The shown top-level window of that title.
    std::optional<Place> Find(const std::string& title) const;

    // The mouse, at a point of the screen; each call is sent at once.
    void Move(int x, int y) const;
    void Button(bool down) const;

  private:
    pid_t pid_ = -1;
    _XDisplay* display_ = nullptr;
    std::string name_;
    std::string why_;
};

// The CPU time a process and its threads have spent, in nanoseconds; 0 once
// it has gone.
long long CpuNs(pid_t pid);
// How often the process's threads have gone to sleep and been woken.
long long WakeUps(pid_t pid);
// Resident memory of the process, in bytes.
long long ResidentBytes(pid_t pid);

}  // namespace xscreen
