// Where the composed screen goes on the host: a real window, or nowhere.
#pragma once

#include <memory>
#include <string>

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
    // The descriptor a wait watches for the host's events, or -1.
    virtual int EventFd() const = 0;
    // How long a wait may last before Poll must run: -1 for as long as
    // nothing arrives (on EventFd, where there is one), 0 when the host may
    // have handed over events already, which no descriptor would announce,
    // or a period where the host gives no descriptor.
    virtual int WaitMs() const = 0;
};

// Starts opening the host window on a thread of its own, hidden, while the
// process goes on with its start; the next CreateWindowBackend takes it.
void PrepareWindowBackend(int width, int height, int zoom);
// A window on the host's display, shown, or null with `error` set when none
// can be opened.
std::unique_ptr<Backend> CreateWindowBackend(int width, int height, int zoom, std::string* error);
std::unique_ptr<Backend> CreateHeadlessBackend();

// One line on standard error for the person who started a program on a
// headless screen: why it is headless when no window could be opened
// (`fallback`, empty when headless was asked for), where the device is, how
// to see it and how to stop it.
void AnnounceHeadlessScreen(int width, int height, const std::string& fallback);

}  // namespace sim::display
