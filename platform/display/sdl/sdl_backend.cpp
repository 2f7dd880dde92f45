// The device's screen in a real window on the host, through SDL2. The
// window shows the screen magnified by the zoom; mouse button 1 is the
// stylus; closing the window powers the device off.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "backend.h"
#include "display/display.h"
#include "display/draw.h"
#include "display/window_manager.h"

namespace sim::display {
namespace {

// The constructor cannot report failure, so it stops at the first step that fails and Ready()
// tells the outcome. The video subsystem must have been initialised before; the destructor gives
// back that one initialisation.
class SdlBackend final : public Backend {
  public:
    SdlBackend(int width, int height, int zoom) : zoom_(zoom) {
        // Nearest-pixel scaling keeps magnified pixels sharp. SDL reads the hint when a texture is
        // created, so it is set before CreateTexture.
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
        window_ = SDL_CreateWindow("Mirelo device", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   width * zoom, height * zoom, 0);
        if (window_ == nullptr) return;
        renderer_ = SDL_CreateRenderer(window_, -1, 0);
        // A host without a usable default renderer can still draw through SDL's software one.
        if (renderer_ == nullptr)
            renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (renderer_ != nullptr) CreateTexture(width, height);
    }

    // Released in reverse order of creation, as the texture belongs to the renderer and the
    // renderer to the window. The checks serve an object whose constructor stopped early.
    ~SdlBackend() override {
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // The texture is made last, so once construction ends its presence implies the window and the
    // renderer.
    bool Ready() const { return texture_ != nullptr; }

    void Present(const Surface& screen, const RECT& area) override {
        // The texture has a fixed size; a surface of another size would not match its rows, so it
        // is not shown until Resize has been called for it.
        if (screen.width != width_ || screen.height != height_) return;
        RECT shown = Intersect(area, RECT{0, 0, width_, height_});
        if (IsEmpty(shown)) return;
        SDL_Rect rect{static_cast<int>(shown.left), static_cast<int>(shown.top),
                      static_cast<int>(shown.right - shown.left),
                      static_cast<int>(shown.bottom - shown.top)};
        // RGB565 takes two bytes per pixel, so x = 10 starts 20 bytes into the row. The pitch
        // passed on is that of the whole surface, which lets SDL step from row to row of a
        // narrower rectangle.
        const uint8_t* first = screen.RowBytes(rect.y) + rect.x * 2;
        SDL_UpdateTexture(texture_, &rect, first, static_cast<int>(screen.Stride()));
        Show();
    }

    // The window grows with the zoom while the texture stays in device pixels: 240 by 320 at zoom
    // 2 gives a 480 by 640 window. The new texture holds no picture until the next Present.
    void Resize(int width, int height) override {
        SDL_SetWindowSize(window_, width * zoom_, height * zoom_);
        CreateTexture(width, height);
    }

    void Poll() override {
        SDL_Event e;
        while (SDL_PollEvent(&e)) Handle(e);
    }

    bool NeedsPolling() const override { return true; }

  private:
    void CreateTexture(int width, int height) {
        if (texture_) SDL_DestroyTexture(texture_);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING,
                                     width, height);
        width_ = width;
        height_ = height;
    }

    // Without rectangles the whole texture is stretched over the whole window, which is what
    // applies the zoom. The texture keeps the last pixels, so an exposed window can be redrawn
    // without a new Present.
    void Show() {
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
    }

    void Handle(const SDL_Event& e) {
        switch (e.type) {
            case SDL_QUIT:
                PowerOff();
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) PowerOff();
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED) Show();
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button == SDL_BUTTON_LEFT) {
                    Stylus(wm::Stylus::Down, e.button.x, e.button.y);
                }
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT) {
                    Stylus(wm::Stylus::Up, e.button.x, e.button.y);
                }
                break;
            case SDL_MOUSEMOTION:
                Stylus(wm::Stylus::Move, e.motion.x, e.motion.y);
                break;
            case SDL_KEYDOWN:
                HandleKey(e.key.keysym);
                break;
            default:
                break;
        }
    }

    // A mouse held down follows the pointer past the window's edges, where a
    // pen on a touchscreen cannot go: it stays at the nearest screen pixel.
    void Stylus(wm::Stylus kind, int windowX, int windowY) const {
        // At zoom 2 and width 240, window x 485 becomes 242 and is held at 239, and -3 becomes -1
        // and is held at 0. The inner max keeps the upper bound from falling below the lower,
        // which std::clamp does not allow.
        int x = std::clamp(windowX / zoom_, 0, std::max(0, width_ - 1));
        int y = std::clamp(windowY / zoom_, 0, std::max(0, height_ - 1));
        wm::StylusEvent(kind, x, y);
    }

    void HandleKey(const SDL_Keysym& key) {
        if (key.sym == SDLK_ESCAPE) {
            wm::EscapeKey();
        } else if (key.sym == SDLK_F5 || (key.sym == SDLK_r && (key.mod & KMOD_CTRL))) {
            // This comes back into this object: Rotate calls ApplyScreenSize, which calls Resize
            // and replaces the texture while the event is still being handled.
            Rotate();
        }
    }

    [[noreturn]] static void PowerOff() {
        std::fflush(nullptr);
        _exit(0);
    }

    int zoom_;
    int width_ = 0;
    int height_ = 0;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
};

}  // namespace

std::unique_ptr<Backend> CreateWindowBackend(int width, int height, int zoom, std::string* error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *error = SDL_GetError();
        return nullptr;
    }
    auto backend = std::make_unique<SdlBackend>(width, height, zoom);
    // The error text is fetched while the backend still lives, before its destructor makes further
    // SDL calls.
    if (!backend->Ready()) {
        *error = SDL_GetError();
        return nullptr;
    }
    return backend;
}

}  // namespace sim::display
