// Where the composed screen goes on the host: a real window, or nowhere.
#pragma once

#include <memory>

#include "core/surface.h"
#include "sim/ce_api.h"

namespace sim::display {

class Backend {
  public:
    virtual ~Backend() = default;
    // Shows `area` of the screen, which changed since the last present.
    virtual void Present(const Surface& screen, const RECT& area) = 0;
    virtual void Resize(int width, int height) = 0;
    // Turns the host's pending events into the device's input.
    virtual void Poll() = 0;
    // Whether the waits must come back now and then to poll the host.
    virtual bool NeedsPolling() const = 0;
};

// A window on the host's display, or null when none can be opened.
std::unique_ptr<Backend> CreateWindowBackend(int width, int height, int zoom);
std::unique_ptr<Backend> CreateHeadlessBackend();

}  // namespace sim::display
