// The host window backend, on SDL's offscreen video driver: what it shows,
// the stylus scaled by the zoom, the keys, and closing the window.
#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "display/display.h"
#include "display/draw.h"
#include "tests/display/screen_fixture.h"

namespace usertest {
namespace {

// Runs the device in an SDL window and plays the user by pushing SDL events. A test hands its
// steps to a child process, which starts the device, acts on it and leaves with an exit code for
// the parent to check. Event positions are in window pixels, twice the device's at this zoom, and
// the client area begins 52 rows below the screen's top. Checks in the child end it with code 1,
// because a failed expectation there would not reach the parent.
constexpr int kZoom = 2;

// Each scenario runs in a fresh process that ends with 0 when all went well;
// a check that fails ends it with another code and says why.
#define REQUIRE(condition)                                                       \
    do {                                                                         \
        if (!(condition)) {                                                      \
            std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
            std::fflush(nullptr);                                                \
            _exit(1);                                                            \
        }                                                                        \
    } while (0)

class WindowBackendTest : public ::testing::Test {
  protected:
    // Ends a scenario without the exit-time leak check: the host's graphics
    // drivers keep memory that is not ours to free.
    [[noreturn]] static void Done() {
        std::fflush(nullptr);
        _exit(0);
    }

    // The drivers are chosen before SDL first starts its video, and scenario processes inherit the
    // choice. The 1 replaces a value that is already set.
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
    }

    // A scenario's process runs the test again from the start, SetUp
    // included, and ends without TearDown: it takes the home its parent made
    // (named in the environment it inherits), which the parent removes.
    static constexpr const char* kHomeVariable = "MIRELO_WINDOW_TEST_HOME";

    void SetUp() override {
        // This style runs the test program anew instead of going on from a fork, so a scenario
        // does not inherit threads or SDL state.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // A probe: a host where SDL video cannot start skips the tests. Video is shut down again
        // at once, which leaves the real start to the device.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (const char* inherited = std::getenv(kHomeVariable)) {
            home_ = inherited;
            return;
        }
        char pattern[] = "/tmp/mirelo-window-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        ownsHome_ = true;
        setenv(kHomeVariable, pattern, 1);
    }

    void TearDown() override {
        if (!ownsHome_) return;
        // Left set, it would make the next test take this home, which is about to be removed, for
        // one it inherited.
        unsetenv(kHomeVariable);
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }

    // The device in window mode, zoomed, with one dialog on it.
    HWND StartDevice() {
        sim::device::Config config;
        config.home = home_;
        config.video = sim::device::Video::Window;
        config.zoom = kZoom;
        sim::device::SetForTesting(config);
        sim::display::ResetForTesting();
        CurrentRecorder() = &recorder_;
        std::vector<uint8_t> bytes = DialogTemplate(u"Mirelo", kPanelStyle, kPanelExStyle);
        HWND dialog = CreateDialogIndirectParamW(
            nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), nullptr, RecordingProc, 0);
        REQUIRE(dialog != nullptr);
        REQUIRE(sim::display::HostWaitMs() >= 0);  // the host window is to be polled
        sim::display::PumpUntilIdleForTesting();
        return dialog;
    }

    static SDL_Window* HostWindow() {
        // SDL numbers windows from 1 as they are made, and the fresh process has made no other.
        SDL_Window* window = SDL_GetWindowFromID(1);
        REQUIRE(window != nullptr);
        return window;
    }

    // A pixel of the window's surface cut back to 5-6-5: the top bits of
    // each channel are the screen's own.
    static uint16_t Shown565(SDL_Surface* surface, int x, int y) {
        REQUIRE(surface->format->BytesPerPixel == 4);
        uint32_t pixel = 0;
        std::memcpy(&pixel,
                    static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch + x * 4, 4);
        Uint8 r = 0;
        Uint8 g = 0;
        Uint8 b = 0;
        SDL_GetRGB(pixel, surface->format, &r, &g, &b);
        return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    }

    static void Push(SDL_Event e) {
        e.common.timestamp = SDL_GetTicks();
        REQUIRE(SDL_PushEvent(&e) == 1);
    }

    static void PushButton(Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = SDL_GetWindowID(HostWindow());
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
        Push(e);
    }

    static void PushMotion(int x, int y, Uint32 buttons = SDL_BUTTON_LMASK) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(HostWindow());
        e.motion.state = buttons;
        e.motion.x = x;
        e.motion.y = y;
        Push(e);
    }

    static void PushKey(SDL_Keycode key, Uint16 mod = KMOD_NONE) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = SDL_GetWindowID(HostWindow());
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = key;
        e.key.keysym.mod = mod;
        Push(e);
    }

    std::filesystem::path home_;
    bool ownsHome_ = false;
    Recorder recorder_;
};

TEST_F(WindowBackendTest, TheWindowShowsTheScreenMagnified) {
    EXPECT_EXIT(
        {
            StartDevice();
            SDL_Window* window = HostWindow();
            int w = 0;
            int h = 0;
            SDL_GetWindowSize(window, &w, &h);
            REQUIRE(w == 480 * kZoom && h == 640 * kZoom);
            REQUIRE(std::string(SDL_GetWindowTitle(window)) == "Mirelo device");
            // The first present sent the whole screen.
            RECT shown = sim::display::LastPresentedArea();
            REQUIRE(shown.left == 0 && shown.top == 0 && shown.right == 480 && shown.bottom == 640);
            SDL_Surface* shownSurface = SDL_GetWindowSurface(window);
            REQUIRE(shownSurface != nullptr && shownSurface->w == w && shownSurface->h == h);
            const sim::Surface& screen = sim::display::ScreenForTesting();
            for (int y : {0, 30, 51, 52, 300, 639}) {
                for (int x : {0, 17, 240, 479}) {
                    uint16_t expected = screen.Row565(y)[x];
                    REQUIRE(Shown565(shownSurface, x * kZoom, y * kZoom) == expected);
                    REQUIRE(Shown565(shownSurface, x * kZoom + 1, y * kZoom + 1) == expected);
                }
            }
            Done();
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(WindowBackendTest, ButtonOneIsTheStylusAndTheKeysReachTheDevice) {
    EXPECT_EXIT(
        {
            StartDevice();
            recorder_.Clear();
            // A mouse passing over the window with no button held is a pen
            // above the screen, which the device does not see.
            PushMotion(150, 500, 0);
            PushButton(SDL_MOUSEBUTTONDOWN, 200, 600);
            PushButton(SDL_MOUSEBUTTONUP, 201, 603);
            PushMotion(210, 610, 0);
            sim::display::PumpUntilIdleForTesting();
            REQUIRE(recorder_.Count(WM_MOUSEMOVE) == 0);
            auto downs = recorder_.Of(WM_LBUTTONDOWN);
            REQUIRE(downs.size() == 1);
            REQUIRE(downs[0].lParam == MAKELPARAM(100, 300 - 52));
            auto ups = recorder_.Of(WM_LBUTTONUP);
            REQUIRE(ups.size() == 1);
            REQUIRE(ups[0].lParam == MAKELPARAM(100, 301 - 52));

            PushKey(SDLK_ESCAPE);
            sim::display::PumpUntilIdleForTesting();
            REQUIRE(recorder_.Count(WM_COMMAND) == 1);
            REQUIRE(recorder_.Of(WM_COMMAND)[0].wParam == static_cast<WPARAM>(IDCANCEL));

            PushKey(SDLK_F5);
            sim::display::PumpUntilIdleForTesting();
            REQUIRE(GetSystemMetrics(SM_CXSCREEN) == 640);
            REQUIRE(recorder_.Count(WM_SETTINGCHANGE) == 1);
            int w = 0;
            int h = 0;
            SDL_GetWindowSize(HostWindow(), &w, &h);
            REQUIRE(w == 640 * kZoom && h == 480 * kZoom);
            PushKey(SDLK_r, KMOD_LCTRL);
            sim::display::PumpUntilIdleForTesting();
            REQUIRE(GetSystemMetrics(SM_CXSCREEN) == 480);
            REQUIRE(recorder_.Count(WM_SETTINGCHANGE) == 2);
            Done();
        },
        ::testing::ExitedWithCode(0), "");
}

// A mouse held down goes on reporting past the window's edges; the pen stays
// at the screen's edge, as on a touchscreen.
TEST_F(WindowBackendTest, TheStylusStaysOnTheScreenWhenTheMouseLeavesTheWindow) {
    // Down at 60, 938 is 30, 469. The moves are held to column 0, column 479 and row 639, each
    // leaving the other coordinate alone, and the release at -100, 2000 is held on both axes at
    // once. All three moves must arrive, none merged.
    EXPECT_EXIT(
        {
            StartDevice();
            recorder_.Clear();
            PushButton(SDL_MOUSEBUTTONDOWN, 60, 938);
            PushMotion(-7, 938);
            PushMotion(5000, 938);
            PushMotion(60, 5000);
            PushButton(SDL_MOUSEBUTTONUP, -100, 2000);
            sim::display::PumpUntilIdleForTesting();
            auto moves = recorder_.Of(WM_MOUSEMOVE);
            REQUIRE(moves.size() == 3);
            REQUIRE(LOWORD(moves[0].lParam) == 0 && HIWORD(moves[0].lParam) == 469 - 52);
            REQUIRE(LOWORD(moves[1].lParam) == 479 && HIWORD(moves[1].lParam) == 469 - 52);
            REQUIRE(LOWORD(moves[2].lParam) == 30 && HIWORD(moves[2].lParam) == 639 - 52);
            auto ups = recorder_.Of(WM_LBUTTONUP);
            REQUIRE(ups.size() == 1);
            REQUIRE(ups[0].lParam == MAKELPARAM(0, 639 - 52));
            Done();
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(WindowBackendTest, OnlyTheChangedAreaIsPresented) {
    // The start has already presented the whole screen, so the last area can be this small only if
    // the blit was presented alone. Client row 100 is screen row 152, and the four rows end at
    // 156.
    EXPECT_EXIT(
        {
            HWND dialog = StartDevice();
            HDC screen = GetDC(nullptr);
            HDC memory = CreateCompatibleDC(screen);
            HBITMAP bitmap = CreateCompatibleBitmap(screen, 16, 4);
            SelectObject(memory, bitmap);
            HDC dc = GetDC(dialog);
            BitBlt(dc, 300, 100, 16, 4, memory, 0, 0, SRCCOPY);
            ReleaseDC(dialog, dc);
            sim::display::PumpUntilIdleForTesting();
            RECT shown = sim::display::LastPresentedArea();
            REQUIRE(shown.left == 300 && shown.top == 152 && shown.right == 316 &&
                    shown.bottom == 156);
            Done();
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(WindowBackendTest, ClosingTheHostWindowEndsTheProgramWithCodeZero) {
    EXPECT_EXIT(
        {
            StartDevice();
            SDL_Event e{};
            e.type = SDL_QUIT;
            Push(e);
            sim::display::PumpUntilIdleForTesting();
            _exit(7);  // not reached: the device powered off
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace usertest
