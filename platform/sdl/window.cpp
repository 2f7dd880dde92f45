// The device's screen in a real window on the host. The window shows the
// screen magnified by the zoom; mouse button 1 is the stylus; Escape, F5 and
// Ctrl+R are the device's keys; closing the window powers the device off.
//
// The pixels go through the window's own surface, which SDL keeps in shared
// memory with the display server: a present converts the changed rectangle
// and sends that rectangle alone, with no GPU and no renderer's threads.
#include <SDL.h>
#include <SDL_syswm.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sdl_driver.h"

struct ce_host_window {
    int zoom = 1;
    int width = 0;  // the device's screen, in its pixels
    int height = 0;
    SDL_Window* window = nullptr;
    SDL_Surface* surface = nullptr;  // the window's; SDL's to free
    int fd = -1;
    std::vector<uint8_t> row;  // one converted and magnified row
    // A 5-6-5 pixel v in the surface's format is high[v >> 8] | low[v & 0xff]
    // (each channel lies whole in one byte, or its widening splits cleanly).
    uint32_t high[256] = {};
    uint32_t low[256] = {};
    uint32_t tableFormat = SDL_PIXELFORMAT_UNKNOWN;
};

namespace sdl_driver {
namespace {

// The descriptor of the window's display connection, which turns readable
// when the host has events for it; -1 where SDL's video driver has none we
// can reach.
int ConnectionFd(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return -1;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) return ConnectionNumber(info.info.x11.display);
#endif
    return -1;
}

// The window's surface at its current size, fetched again after a resize.
SDL_Surface* Surface(ce_host_window* w) {
    if (w->surface == nullptr || w->surface->w != w->width * w->zoom ||
        w->surface->h != w->height * w->zoom) {
        w->surface = SDL_GetWindowSurface(w->window);
    }
    return w->surface;
}

// Channels of a 5-6-5 pixel widened to 8 bits, the low bits repeating the
// high ones, so that white stays white.
uint32_t Widen5(uint32_t c) {
    return (c << 3) | (c >> 2);
}
uint32_t Widen6(uint32_t c) {
    return (c << 2) | (c >> 4);
}

uint32_t Pack(const SDL_PixelFormat* f, uint32_t r, uint32_t g, uint32_t b) {
    return ((r >> f->Rloss) << f->Rshift) | ((g >> f->Gloss) << f->Gshift) |
           ((b >> f->Bloss) << f->Bshift);
}

// Red lies in the high byte, blue in the low one; green's top three bits
// (and so the two its widening repeats) are in the high byte, its low three
// in the low byte.
void FillTables(ce_host_window* w, const SDL_PixelFormat* f) {
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t greenHigh = (byte & 7) << 3;
        uint32_t greenLow = byte >> 5;
        w->high[byte] = Pack(f, Widen5(byte >> 3), Widen6(greenHigh), 0) | f->Amask;
        w->low[byte] = Pack(f, 0, greenLow << 2, Widen5(byte & 0x1f));
    }
    w->tableFormat = f->format;
}

uint32_t Map(const ce_host_window* w, const SDL_PixelFormat* f, uint16_t v) {
    if (f->palette != nullptr) {
        return SDL_MapRGB(f, static_cast<Uint8>(Widen5(v >> 11)),
                          static_cast<Uint8>(Widen6((v >> 5) & 0x3f)),
                          static_cast<Uint8>(Widen5(v & 0x1f)));
    }
    return w->high[v >> 8] | w->low[v & 0xff];
}

// Converts one row of `count` screen pixels into `out`, each repeated `zoom`
// times.
void ConvertRow(ce_host_window* w, const SDL_PixelFormat* f, const uint16_t* in, int count,
                uint8_t* out) {
    int bytes = f->BytesPerPixel;
    int zoom = w->zoom;
    if (bytes == 2 && f->format == SDL_PIXELFORMAT_RGB565 && zoom == 1) {
        std::memcpy(out, in, static_cast<size_t>(count) * 2);
        return;
    }
    if (w->tableFormat != f->format) FillTables(w, f);
    if (bytes == 4 && zoom == 1) {
        for (int i = 0; i < count; ++i, out += 4) {
            uint32_t pixel = w->high[in[i] >> 8] | w->low[in[i] & 0xff];
            std::memcpy(out, &pixel, 4);
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        uint32_t pixel = Map(w, f, in[i]);
        for (int z = 0; z < zoom; ++z, out += bytes) {
            switch (bytes) {
                case 4:
                    std::memcpy(out, &pixel, 4);
                    break;
                case 2: {
                    uint16_t half = static_cast<uint16_t>(pixel);
                    std::memcpy(out, &half, 2);
                    break;
                }
                default:  // 1 or 3 bytes, lowest byte first as SDL stores them
                    for (int k = 0; k < bytes; ++k) out[k] = static_cast<uint8_t>(pixel >> (8 * k));
                    break;
            }
        }
    }
}

// Sends the whole surface again, as it was last drawn.
void Show(ce_host_window* w) {
    if (Surface(w) != nullptr) SDL_UpdateWindowSurface(w->window);
}

// A mouse held down follows the pointer past the window's edges, where a pen
// on a touchscreen cannot go: it stays at the nearest screen pixel.
void Stylus(const ce_host_window* w, const ce_host_input* input, ce_host_stylus kind, int windowX,
            int windowY) {
    // At zoom 2 and width 240, window x 485 gives 242, held to 239. The inner max keeps the upper
    // bound from falling below 0, which std::clamp does not allow.
    int x = std::clamp(windowX / w->zoom, 0, std::max(0, w->width - 1));
    int y = std::clamp(windowY / w->zoom, 0, std::max(0, w->height - 1));
    input->stylus(input->context, kind, x, y);
}

void Key(const ce_host_input* input, const SDL_Keysym& key) {
    if (key.sym == SDLK_ESCAPE) {
        input->escape(input->context);
    } else if (key.sym == SDLK_F5 || (key.sym == SDLK_r && (key.mod & KMOD_CTRL))) {
        input->rotate(input->context);
    }
}

void Handle(ce_host_window* w, const ce_host_input* input, const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            input->power_off(input->context);
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) input->power_off(input->context);
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED) Show(w);
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT) {
                Stylus(w, input, CE_HOST_STYLUS_DOWN, e.button.x, e.button.y);
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT) {
                Stylus(w, input, CE_HOST_STYLUS_UP, e.button.x, e.button.y);
            }
            break;
        case SDL_MOUSEMOTION:
            // A pen that does not touch the screen is not seen.
            if (e.motion.state & SDL_BUTTON_LMASK) {
                Stylus(w, input, CE_HOST_STYLUS_MOVE, e.motion.x, e.motion.y);
            }
            break;
        case SDL_KEYDOWN:
            Key(input, e.key.keysym);
            break;
        default:
            break;
    }
}

// Where no display answers, SDL falls back to drivers that show nothing; a
// window there is no window, unless SDL_VIDEODRIVER asked for one of them.
bool ShowsNothing(const char* driver) {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (asked != nullptr && *asked != '\0') return false;
    return driver == nullptr || std::strcmp(driver, "offscreen") == 0 ||
           std::strcmp(driver, "dummy") == 0;
}

std::string DisplayNotReached() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (x != nullptr && *x != '\0') return std::string("display '") + x + "' cannot be reached";
    if (wayland != nullptr && *wayland != '\0') {
        return std::string("Wayland display '") + wayland + "' cannot be reached";
    }
    return "no display can be reached";
}

}  // namespace

ce_host_window* OpenWindow(const char* title, int width, int height, int zoom, char* error) {
    // The window's surface, not a renderer's texture, even where SDL could
    // build one on a software rasteriser: that costs tens of milliseconds to
    // start and more per present than the copy it replaces.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A settings panel left open does not keep the host's screen saver away.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The device takes no text from the keyboard, only Escape, F5 and Ctrl+R:
    // X's input method is not to read the locale's table of compose
    // sequences, thousands of lines, as SDL's start opens it. A table the
    // user names is kept.
    setenv("XCOMPOSEFILE", "/dev/null", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        SetError(error, SDL_GetError());
        return nullptr;
    }
    if (ShowsNothing(SDL_GetCurrentVideoDriver())) {
        SetError(error, DisplayNotReached().c_str());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    auto* w = new ce_host_window;
    w->zoom = zoom;
    w->width = width;
    w->height = height;
    w->window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 width * zoom, height * zoom, SDL_WINDOW_HIDDEN);
    if (w->window == nullptr || Surface(w) == nullptr) {
        SetError(error, SDL_GetError());
        CloseWindow(w);
        return nullptr;
    }
    w->fd = ConnectionFd(w->window);
    return w;
}

void ShowWindow(ce_host_window* w) {
    SDL_ShowWindow(w->window);
    Show(w);
}

void CloseWindow(ce_host_window* w) {
    if (w->window) SDL_DestroyWindow(w->window);
    delete w;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void ResizeWindow(ce_host_window* w, int width, int height) {
    w->width = width;
    w->height = height;
    SDL_SetWindowSize(w->window, width * w->zoom, height * w->zoom);
    w->surface = nullptr;
}

void Present(ce_host_window* w, const void* first, int stride, int x, int y, int width,
             int height) {
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > w->width ||
        y + height > w->height) {
        return;
    }
    SDL_Surface* s = Surface(w);
    if (s == nullptr) return;
    // A window manager may have sized the window otherwise: what falls
    // outside its surface is not drawn.
    int z = w->zoom;
    SDL_Rect rect{x * z, y * z, width * z, height * z};
    SDL_Rect whole{0, 0, s->w, s->h};
    if (!SDL_IntersectRect(&rect, &whole, &rect)) return;
    int bytes = s->format->BytesPerPixel;
    size_t rowBytes = static_cast<size_t>(width) * z * bytes;
    w->row.resize(rowBytes);
    size_t shownBytes = static_cast<size_t>(rect.w) * bytes;
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return;
    const auto* in = static_cast<const uint8_t*>(first);
    for (int sy = 0; sy < height; ++sy, in += stride) {
        ConvertRow(w, s->format, reinterpret_cast<const uint16_t*>(in), width, w->row.data());
        for (int k = 0; k < z; ++k) {
            int ty = (y + sy) * z + k;
            if (ty < rect.y || ty >= rect.y + rect.h) continue;
            auto* out = static_cast<uint8_t*>(s->pixels) + static_cast<size_t>(ty) * s->pitch +
                        static_cast<size_t>(rect.x) * bytes;
            std::memcpy(out, w->row.data(), shownBytes);
        }
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    SDL_UpdateWindowSurfaceRects(w->window, &rect, 1);
}

void PollWindow(ce_host_window* w, const ce_host_input* input) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) Handle(w, input, e);
}

int WindowFd(ce_host_window* w) {
    return w->fd;
}

}  // namespace sdl_driver
