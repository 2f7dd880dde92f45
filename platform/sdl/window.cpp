// The device's screen in a real window on the host. The window shows the
// screen magnified by the zoom; mouse button 1 is the stylus; Escape, F5 and
// Ctrl+R are the device's keys; closing the window powers the device off.
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sdl_driver.h"

struct ce_host_window {
    int zoom = 1;
    int width = 0;
    int height = 0;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
};

namespace sdl_driver {
namespace {

void CreateTexture(ce_host_window* w, int width, int height) {
    if (w->texture) SDL_DestroyTexture(w->texture);
    w->texture = SDL_CreateTexture(w->renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING,
                                   width, height);
    w->width = width;
    w->height = height;
}

void Show(ce_host_window* w) {
    SDL_RenderClear(w->renderer);
    SDL_RenderCopy(w->renderer, w->texture, nullptr, nullptr);
    SDL_RenderPresent(w->renderer);
}

// A mouse held down follows the pointer past the window's edges, where a pen
// on a touchscreen cannot go: it stays at the nearest screen pixel.
void Stylus(const ce_host_window* w, const ce_host_input* input, ce_host_stylus kind, int windowX,
            int windowY) {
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
            Stylus(w, input, CE_HOST_STYLUS_MOVE, e.motion.x, e.motion.y);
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
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    w->window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 width * zoom, height * zoom, 0);
    if (w->window) {
        w->renderer = SDL_CreateRenderer(w->window, -1, 0);
        if (!w->renderer) w->renderer = SDL_CreateRenderer(w->window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (w->renderer) CreateTexture(w, width, height);
    if (!w->texture) {
        SetError(error, SDL_GetError());
        CloseWindow(w);
        return nullptr;
    }
    return w;
}

void CloseWindow(ce_host_window* w) {
    if (w->texture) SDL_DestroyTexture(w->texture);
    if (w->renderer) SDL_DestroyRenderer(w->renderer);
    if (w->window) SDL_DestroyWindow(w->window);
    delete w;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void ResizeWindow(ce_host_window* w, int width, int height) {
    SDL_SetWindowSize(w->window, width * w->zoom, height * w->zoom);
    CreateTexture(w, width, height);
}

void Present(ce_host_window* w, const void* first, int stride, int x, int y, int width,
             int height) {
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > w->width ||
        y + height > w->height) {
        return;
    }
    SDL_Rect rect{x, y, width, height};
    SDL_UpdateTexture(w->texture, &rect, first, stride);
    Show(w);
}

void PollWindow(ce_host_window* w, const ce_host_input* input) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) Handle(w, input, e);
}

}  // namespace sdl_driver
