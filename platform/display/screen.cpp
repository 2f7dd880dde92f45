// The screen of the device: its size, what changed, the composition of the
// windows and the navigation bar, and how the device's server brings it up.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "backend.h"
#include "control/control.h"
#include "core/device.h"
#include "core/program.h"
#include "core/screen_size.h"
#include "display/display.h"
#include "display/draw.h"
#include "display/navbar.h"
#include "display/window_manager.h"
#include "display_state.h"

namespace sim::display {
namespace {

ScreenState g_state;

// The screen starts at the configured size; a program that joins a device
// whose screen was turned is told the size by the device's server.
void EnsureSized() {
    if (g_state.sized) return;
    g_state.sized = true;
    const device::Config& config = device::Current();
    g_state.width = config.screenWidth;
    g_state.height = config.screenHeight;
    g_state.surface.Allocate(g_state.width, g_state.height, PixelFormat::Rgb565);
    g_state.composeDirty = FullScreen();
}

struct LayerKey {
    const Surface* surface;
    int x, y, width, height;
    bool operator==(const LayerKey&) const = default;
};

std::vector<LayerKey> KeysOf(const std::vector<wm::Layer>& layers) {
    std::vector<LayerKey> keys;
    for (const wm::Layer& l : layers) {
        keys.push_back(LayerKey{l.surface, l.x, l.y, l.surface->width, l.surface->height});
    }
    return keys;
}

std::vector<LayerKey> g_lastLayers;

bool Covers(const RECT& outer, const RECT& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

// The index of the topmost layer below the bar's own that covers `area`
// whole (0 when none does).
size_t FirstVisibleLayer(const std::vector<wm::Layer>& layers, const RECT& area) {
    for (size_t i = layers.size(); i-- > 0;) {
        if (!layers[i].aboveBar && Covers(LayerRect(layers[i]), area)) return i;
    }
    return 0;
}

void Compose() {
    std::vector<wm::Layer> layers = wm::ScreenLayers();
    std::vector<LayerKey> keys = KeysOf(layers);
    if (keys != g_lastLayers) {
        g_state.composeDirty = FullScreen();
        g_lastLayers = keys;
    }
    RECT bar{0, 0, g_state.width, BarHeight()};
    bool barChanged = DrawBar(g_state.surface, false);
    RECT dirty = g_state.composeDirty;
    if (barChanged) {
        g_state.presentDirty = Union(g_state.presentDirty, bar);
        // The bar was drawn over whatever lies above it: put that back.
        for (const wm::Layer& l : layers) {
            if (l.aboveBar) dirty = Union(dirty, Intersect(bar, LayerRect(l)));
        }
    }
    if (IsEmpty(dirty)) return;
    if (!IsEmpty(Intersect(dirty, bar))) dirty = Union(dirty, bar);
    // What lies under a layer that covers the whole area is not drawn: with
    // many programs' windows stacked, only the top one is copied.
    size_t first = FirstVisibleLayer(layers, dirty);
    if (first == 0) Fill(g_state.surface, dirty, colour::kDesktop);
    for (size_t i = first; i < layers.size(); ++i) {
        const wm::Layer& l = layers[i];
        if (!l.aboveBar) Copy(g_state.surface, *l.surface, l.x, l.y, dirty);
    }
    if (!IsEmpty(Intersect(dirty, bar))) DrawBar(g_state.surface, true);
    for (const wm::Layer& l : layers) {
        if (l.aboveBar) Copy(g_state.surface, *l.surface, l.x, l.y, dirty);
    }
    g_state.presentDirty = Union(g_state.presentDirty, dirty);
    g_state.composeDirty = RECT{};
}

// A window asked for by MIRELO_DEVICE_VIDEO must open, like any other value
// the environment sets; one chosen only because a display seemed reachable
// may fall back to the headless screen.
// Without a window, `fallback` says why, for the headless screen's notice.
std::unique_ptr<Backend> OpenWindowBackend(std::string* fallback) {
    const device::Config& config = device::Current();
    std::string error;
    auto backend = CreateWindowBackend(g_state.width, g_state.height, config.zoom, &error);
    if (backend) return backend;
    if (config.videoChosen) {
        Notice(std::string(sim::ProgramName()) +
                   ": MIRELO_DEVICE_VIDEO: 'window' but no window can be opened (" + error + ")",
               2);
    }
    *fallback = "no window can be opened (" + error + ")";
    return nullptr;
}

NoticeSink g_noticeSink = nullptr;

}  // namespace

void SetNoticeSink(NoticeSink sink) {
    g_noticeSink = sink;
}

void Notice(const std::string& line, int exitCode) {
    if (g_noticeSink) {
        g_noticeSink(line, exitCode);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    if (exitCode == 0) return;
    // As TerminateProcess ends a process: what the host's graphics libraries
    // hold is theirs, and no exit handler of theirs should run.
    std::fflush(nullptr);
    control::StopServer();
    ::_exit(exitCode);
}

namespace {
void (*g_powerOffHook)() = nullptr;
}  // namespace

void SetPowerOffHook(void (*hook)()) {
    g_powerOffHook = hook;
}

void PowerOff() {
    std::fflush(nullptr);
    if (g_powerOffHook != nullptr) g_powerOffHook();
    control::StopServer();
    ::_exit(0);
}

ScreenState& State() {
    EnsureSized();
    return g_state;
}

RECT FullScreen() {
    return RECT{0, 0, g_state.width, g_state.height};
}

RECT LayerRect(const wm::Layer& l) {
    return RECT{l.x, l.y, l.x + l.surface->width, l.y + l.surface->height};
}

int ScreenWidth() {
    return State().width;
}
int ScreenHeight() {
    return State().height;
}

int BarHeightFor(int width, int height) {
    return std::min(width, height) < 480 ? 26 : 52;
}
int BarHeight() {
    return BarHeightFor(ScreenWidth(), ScreenHeight());
}

Surface& ScreenSurface() {
    return State().surface;
}

void WindowPixelsChanged(const RECT& area) {
    ScreenState& s = State();
    s.composeDirty = Union(s.composeDirty, Intersect(area, FullScreen()));
}

void ScreenPixelsChanged(const RECT& area) {
    ScreenState& s = State();
    s.presentDirty = Union(s.presentDirty, Intersect(area, FullScreen()));
}

void BringUpScreen() {
    ScreenState& s = State();
    if (s.claimed) return;
    // Only a claim that was won is final: a server that lost it to a live
    // holder of the lock tries again, once that holder may be gone.
    if (!control::ClaimDisplay()) return;
    s.claimed = true;
    s.owner = true;
    RegisterDeviceVerbs();
    std::string fallback;
    if (device::Current().video == device::Video::Window) s.backend = OpenWindowBackend(&fallback);
    if (!s.backend) {
        s.backend = CreateHeadlessBackend();
        AnnounceHeadlessScreen(s.width, s.height, fallback);
    }
    s.composeDirty = FullScreen();
}

bool IsOwner() {
    return State().owner;
}

void PrepareHostWindow() {
    const device::Config& config = device::Current();
    if (config.video != device::Video::Window) return;
    ScreenState& s = State();
    if (!s.claimed) PrepareWindowBackend(s.width, s.height, config.zoom);
}

int HostEventFd() {
    ScreenState& s = State();
    return s.owner && s.backend ? s.backend->EventFd() : -1;
}

int HostWaitMs() {
    ScreenState& s = State();
    return s.owner && s.backend ? s.backend->WaitMs() : -1;
}

void Refresh() {
    ScreenState& s = State();
    if (!s.owner) return;
    Compose();
    if (IsEmpty(s.presentDirty)) return;
    if (s.backend) s.backend->Present(s.surface, s.presentDirty);
    s.lastPresented = s.presentDirty;
    s.presentDirty = RECT{};
}

void PollHost() {
    ScreenState& s = State();
    if (s.owner && s.backend) s.backend->Poll();
}

bool ApplyScreenSize(int width, int height, bool settingChange) {
    if (!device::ScreenSizeAllowed(width, height)) return false;
    ScreenState& s = State();
    // The whole screen is composed afresh below: a screen that keeps its
    // size keeps its memory as it is, and a program told the size it started
    // at touches none of it.
    bool sameSize = s.surface.width == width && s.surface.height == height &&
                    s.surface.format == PixelFormat::Rgb565 && s.surface.Size() > 0;
    s.width = width;
    s.height = height;
    if (!sameSize) s.surface.Allocate(width, height, PixelFormat::Rgb565);
    s.composeDirty = FullScreen();
    s.presentDirty = RECT{};
    g_lastLayers.clear();
    if (s.backend) s.backend->Resize(width, height);
    wm::ScreenResized(settingChange);
    return true;
}

void Rotate() {
    ScreenState& s = State();
    int width = s.height;
    int height = s.width;
    ApplyScreenSize(width, height, true);
}

RECT PendingPresentArea() {
    ScreenState& s = State();
    if (s.owner) Compose();
    return s.presentDirty;
}

RECT LastPresentedArea() {
    return State().lastPresented;
}

void ComposeNow() {
    EnsureSized();
    Compose();
}

void ResetScreenForTesting(bool owner) {
    EnsureSized();
    const device::Config& config = device::Current();
    g_state.claimed = true;
    g_state.owner = owner;
    g_state.width = config.screenWidth;
    g_state.height = config.screenHeight;
    if (owner && !g_state.backend && config.video == device::Video::Window) {
        std::string fallback;  // a test's screen falls back without a word
        g_state.backend = OpenWindowBackend(&fallback);
    }
    if (owner && !g_state.backend) g_state.backend = CreateHeadlessBackend();
    g_state.surface.Allocate(g_state.width, g_state.height, PixelFormat::Rgb565);
    g_state.composeDirty = FullScreen();
    g_state.presentDirty = RECT{};
    g_state.lastPresented = RECT{};
    g_lastLayers.clear();
    DrawBar(g_state.surface, true);
}

}  // namespace sim::display
