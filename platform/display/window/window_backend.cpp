// The device's screen in a real window on the host, through the host driver
// module, which is loaded only now: a headless device never loads the host's
// window libraries.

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

// Owns the host window from construction until the destructor closes it, and only borrows the
// driver's table. The stored width and height repeat the size last given to the host window, and
// Present measures each frame against them.
class WindowBackend final : public Backend {
  public:
    WindowBackend(const ce_host_driver* driver, ce_host_window* window, int width, int height)
        : driver_(driver), window_(window), width_(width), height_(height) {}
    ~WindowBackend() override { driver_->close_window(window_); }
    // A copy would close the same host window a second time.
    WindowBackend(const WindowBackend&) = delete;
    WindowBackend& operator=(const WindowBackend&) = delete;

    void Present(const Surface& screen, const RECT& area) override {
        // A frame of another size than the host window is dropped, so after a change of screen
        // size nothing shows until Resize has run.
        if (screen.width != width_ || screen.height != height_) return;
        // The driver leaves clipping to its caller, and an area reaching past the screen would
        // give a pointer outside the pixels.
        RECT shown = Intersect(area, RECT{0, 0, width_, height_});
        if (IsEmpty(shown)) return;
        int x = static_cast<int>(shown.left);
        int y = static_cast<int>(shown.top);
        // Pixels take two bytes, so a rectangle at x = 10, y = 5 starts 20 bytes into row 5. The
        // stride stays that of the whole screen row, which lets the driver step down a narrower
        // rectangle.
        driver_->present(window_, screen.RowBytes(y) + x * 2, static_cast<int>(screen.Stride()), x,
                         y, static_cast<int>(shown.right - shown.left),
                         static_cast<int>(shown.bottom - shown.top));
    }

    void Resize(int width, int height) override {
        driver_->resize_window(window_, width, height);
        width_ = width;
        height_ = height;
    }

    // The callbacks in kInput run inside this call, on the thread that polls.
    void Poll() override { driver_->poll_window(window_, &kInput); }

    bool NeedsPolling() const override { return true; }

  private:
    const ce_host_driver* driver_;
    ce_host_window* window_;
    int width_;
    int height_;
};

}  // namespace

// Returns null with the reason in `error` when the driver cannot be had or no window opens.
// `error` must not be null, since the second failure writes to it directly.
std::unique_ptr<Backend> CreateWindowBackend(int width, int height, int zoom, std::string* error) {
    const ce_host_driver* driver = host::Driver(error);
    if (driver == nullptr) return nullptr;
    // The driver writes its message into this buffer, so it must have the full size that the
    // interface promises.
    char why[CE_HOST_DRIVER_ERROR_SIZE] = "";
    ce_host_window* window = driver->open_window("Mirelo device", width, height, zoom, why);
    if (window == nullptr) {
        *error = why;
        return nullptr;
    }
    return std::make_unique<WindowBackend>(driver, window, width, height);
}

}  // namespace sim::display
