// The device's screen in a real window on the host, through the host driver
// module, which is loaded only now: a headless device never loads the host's
// window libraries.
//
// Nothing here polls: the waits watch the window's display connection, and
// after any call that may have read events from it (a present, a resize,
// showing the window) the next wait comes back at once for Poll to take them.
#include <thread>

#include "backend.h"
#include "core/host_driver.h"
#include "display/display.h"
#include "display/draw.h"
#include "display/window_manager.h"

namespace sim::display {
namespace {

// Without a default case, a kind outside the three known ones also leaves the switch and is
// reported as a Move.
wm::Stylus DeviceStylus(ce_host_stylus kind) {
    switch (kind) {
        case CE_HOST_STYLUS_DOWN:
            return wm::Stylus::Down;
        case CE_HOST_STYLUS_UP:
            return wm::Stylus::Up;
        case CE_HOST_STYLUS_MOVE:
            break;
    }
    return wm::Stylus::Move;
}

// What the host window's events do on the device.
const ce_host_input kInput = {
    nullptr,
    [](void*, ce_host_stylus kind, int x, int y) { wm::StylusEvent(DeviceStylus(kind), x, y); },
    [](void*) { wm::EscapeKey(); },
    [](void*) { Rotate(); },
    // Closing the window powers the device off.
    [](void*) { PowerOff(); },
};

// How often the waits come back for a host window that gives no descriptor.
constexpr int kPollMs = 10;

class WindowBackend final : public Backend {
  public:
    WindowBackend(const ce_host_driver* driver, ce_host_window* window, int width, int height)
        : driver_(driver),
          window_(window),
          fd_(driver->window_fd(window)),
          width_(width),
          height_(height) {}
    ~WindowBackend() override { driver_->close_window(window_); }
    WindowBackend(const WindowBackend&) = delete;
    WindowBackend& operator=(const WindowBackend&) = delete;

    void Present(const Surface& screen, const RECT& area) override {
        if (screen.width != width_ || screen.height != height_) return;
        RECT shown = Intersect(area, RECT{0, 0, width_, height_});
        if (IsEmpty(shown)) return;
        int x = static_cast<int>(shown.left);
        int y = static_cast<int>(shown.top);
        driver_->present(window_, screen.RowBytes(y) + x * 2, static_cast<int>(screen.Stride()), x,
                         y, static_cast<int>(shown.right - shown.left),
                         static_cast<int>(shown.bottom - shown.top));
        eventsMayWait_ = true;
    }

    void Resize(int width, int height) override {
        driver_->resize_window(window_, width, height);
        width_ = width;
        height_ = height;
        eventsMayWait_ = true;
    }

    void Poll() override {
        eventsMayWait_ = false;
        driver_->poll_window(window_, &kInput);
    }

    int EventFd() const override { return fd_; }

    int WaitMs() const override { return eventsMayWait_ ? 0 : fd_ >= 0 ? -1 : kPollMs; }

  private:
    const ce_host_driver* driver_;
    ce_host_window* window_;
    int fd_;
    int width_;
    int height_;
    bool eventsMayWait_ = true;  // showing the window read from the connection
};

struct Opened {
    const ce_host_driver* driver = nullptr;
    ce_host_window* window = nullptr;
    int width = 0;
    int height = 0;
    std::string error;
};

Opened Open(int width, int height, int zoom) {
    Opened o;
    o.width = width;
    o.height = height;
    o.driver = host::Driver(&o.error);
    if (o.driver == nullptr) return o;
    char why[CE_HOST_DRIVER_ERROR_SIZE] = "";
    o.window = o.driver->open_window("Mirelo device", width, height, zoom, why);
    if (o.window == nullptr) o.error = why;
    return o;
}

// The window opened ahead. A process that ends before it shows a window
// waits for the opening to finish; the window, never shown, goes with the
// process's connection to the display.
struct Opening {
    std::thread thread;
    Opened opened;
    ~Opening() {
        if (thread.joinable()) thread.join();
    }
};
Opening g_opening;

}  // namespace

void PrepareWindowBackend(int width, int height, int zoom) {
    if (g_opening.thread.joinable()) return;
    g_opening.thread =
        std::thread([width, height, zoom] { g_opening.opened = Open(width, height, zoom); });
}

std::unique_ptr<Backend> CreateWindowBackend(int width, int height, int zoom, std::string* error) {
    Opened o;
    if (g_opening.thread.joinable()) {
        g_opening.thread.join();
        o = std::move(g_opening.opened);
    } else {
        o = Open(width, height, zoom);
    }
    if (o.window == nullptr) {
        *error = o.error;
        return nullptr;
    }
    // The screen was turned while the window was being opened.
    if (o.width != width || o.height != height) o.driver->resize_window(o.window, width, height);
    o.driver->show_window(o.window);
    return std::make_unique<WindowBackend>(o.driver, o.window, width, height);
}

}  // namespace sim::display
