#include "core/device.h"
#include "core/program.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/screen_size.h"
#include "home_folders.h"

namespace sim::device {
namespace {

std::optional<Config> g_config;
// Zero until the first Config is set, then one higher for each replacement.
std::atomic<uint64_t> g_configVersion{0};
std::filesystem::path g_home;
std::filesystem::path g_run;
UniqueFd g_homeFd;
UniqueFd g_runFd;

// Takes digits alone, with no sign or space, and leaves *out untouched on failure.
bool ParseWholeNumber(const char* text, int low, int high, int* out) {
    if (text == nullptr || *text == '\0') return false;
    long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        // Checked after each digit, so a long text cannot overflow: with a limit of 4096, "50000"
        // stops at 5000.
        if (value > high) return false;
    }
    if (value < low) return false;
    *out = static_cast<int>(value);
    return true;
}

// Splits at the first 'x': "640x480" gives "640" and "480". On failure *w may already have been
// written, so the caller must drop both.
bool ParseSize(const char* text, int* w, int* h) {
    const char* x = std::strchr(text, 'x');
    if (x == nullptr) return false;
    return ParseScreenSide(std::string_view(text, x - text), w) && ParseScreenSide(x + 1, h);
}

// Looks only at whether the variables are set and not empty; no connection is tried.
bool DisplayReachable(const Lookup& lookup) {
    const char* display = lookup("DISPLAY");
    const char* wayland = lookup("WAYLAND_DISPLAY");
    return (display && *display) || (wayland && *wayland);
}

// A video driver named for SDL may need no display (offscreen, kmsdrm): SDL
// itself tells when the window is opened.
bool WindowPossible(const Lookup& lookup) {
    const char* driver = lookup("SDL_VIDEODRIVER");
    return DisplayReachable(lookup) || (driver && *driver);
}

// An empty variable counts as unset, so the choice falls from XDG_DATA_HOME to HOME and then to
// /tmp.
std::filesystem::path DefaultHome(const Lookup& lookup) {
    const char* data = lookup("XDG_DATA_HOME");
    if (data && *data) return std::filesystem::path(data) / "mirelo" / "device";
    const char* home = lookup("HOME");
    std::filesystem::path base = (home && *home) ? home : "/tmp";
    return base / ".local" / "share" / "mirelo" / "device";
}

bool EndsWithWav(const std::string& text) {
    // A bare ".wav" has no name before the ending and is refused.
    if (text.size() <= 4) return false;
    std::string end = text.substr(text.size() - 4);
    for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == ".wav";
}

bool ParseAudio(const char* text, Config* config) {
    if (std::strcmp(text, "host") == 0) {
        config->audio = Audio::Host;
    } else if (std::strcmp(text, "null") == 0) {
        config->audio = Audio::Null;
    } else if (EndsWithWav(text)) {
        config->audio = Audio::File;
        // Made absolute now, so that a later change of working directory does not move the file.
        config->audioFile = std::filesystem::absolute(text);
    } else {
        return false;
    }
    return true;
}

// Serves the run folder too, and names the variable even when the home came from the default.
[[noreturn]] void RefuseHome(const std::string& error) {
    std::fprintf(stderr, "%s: MIRELO_DEVICE_HOME: %s\n", sim::ProgramName(), error.c_str());
    std::exit(2);
}

}  // namespace

std::optional<Config> ParseEnvironment(const Lookup& lookup, std::string* error) {
    Config config;
    const char* home = lookup("MIRELO_DEVICE_HOME");
    if (home != nullptr) {
        if (*home == '\0') {
            *error = "MIRELO_DEVICE_HOME: must not be empty";
            return std::nullopt;
        }
        config.home = home;
    } else {
        config.home = DefaultHome(lookup);
    }
    config.home = std::filesystem::absolute(config.home).lexically_normal();

    static_assert(kMinScreenSide == 64 && kMaxScreenSide == 4096, "say the sizes below");
    if (const char* screen = lookup("MIRELO_DEVICE_SCREEN")) {
        if (!ParseSize(screen, &config.screenWidth, &config.screenHeight)) {
            *error = std::string("MIRELO_DEVICE_SCREEN: '") + screen +
                     "' is not a size WxH from 64x64 to 4096x4096";
            return std::nullopt;
        }
    }
    config.framebufferWidth = config.screenWidth;
    if (const char* fb = lookup("MIRELO_DEVICE_FRAMEBUFFER")) {
        if (std::strcmp(fb, "refuse") == 0) {
            config.framebufferRefused = true;
            config.framebufferWidth = 0;
        } else if (!ParseWholeNumber(fb, 1, kMaxScreenSide, &config.framebufferWidth)) {
            *error = std::string("MIRELO_DEVICE_FRAMEBUFFER: '") + fb +
                     "' is neither a width from 1 to 4096 nor 'refuse'";
            return std::nullopt;
        }
    }
    config.video = DisplayReachable(lookup) ? Video::Window : Video::Headless;
    if (const char* video = lookup("MIRELO_DEVICE_VIDEO")) {
        config.videoChosen = true;
        if (std::strcmp(video, "window") == 0) {
            if (!WindowPossible(lookup)) {
                *error =
                    "MIRELO_DEVICE_VIDEO: 'window' but no display is reachable "
                    "(DISPLAY and WAYLAND_DISPLAY are unset)";
                return std::nullopt;
            }
            config.video = Video::Window;
        } else if (std::strcmp(video, "headless") == 0) {
            config.video = Video::Headless;
        } else {
            *error = std::string("MIRELO_DEVICE_VIDEO: '") + video +
                     "' is neither 'window' nor 'headless'";
            return std::nullopt;
        }
    }
    if (const char* zoom = lookup("MIRELO_DEVICE_ZOOM")) {
        if (!ParseWholeNumber(zoom, 1, 8, &config.zoom)) {
            *error =
                std::string("MIRELO_DEVICE_ZOOM: '") + zoom + "' is not a whole number from 1 to 8";
            return std::nullopt;
        }
    }
    if (const char* audio = lookup("MIRELO_DEVICE_AUDIO")) {
        if (!ParseAudio(audio, &config)) {
            *error = std::string("MIRELO_DEVICE_AUDIO: '") + audio +
                     "' is neither 'host', 'null' nor a path ending in .wav";
            return std::nullopt;
        }
    }
    return config;
}

void InitFromEnvironment() {
    std::string error;
    auto config = ParseEnvironment([](const char* name) { return std::getenv(name); }, &error);
    if (!config) {
        std::fprintf(stderr, "%s: %s\n", sim::ProgramName(), error.c_str());
        std::exit(2);
    }
    SetForTesting(*config);
}

const Config& Current() {
    if (!g_config) InitFromEnvironment();
    return *g_config;
}

// Start-up from the environment ends here as well. Descriptors handed out earlier by HomeFd and
// RunDirectoryFd are closed, so callers must fetch them again.
void SetForTesting(const Config& config) {
    g_config = config;
    g_home.clear();
    g_run.clear();
    g_homeFd.Reset();
    g_runFd.Reset();
    // Raised last, with release order, so that a thread which reads the new number through
    // ConfigVersion also sees the changes above.
    g_configVersion.fetch_add(1, std::memory_order_release);
}

uint64_t ConfigVersion() {
    return g_configVersion.load(std::memory_order_acquire);
}

const std::filesystem::path& Home() {
    HomeFd();
    return g_home;
}

// The descriptor stays owned here and must not be closed by the caller. Failure ends the process,
// so what is returned is valid.
int HomeFd() {
    if (!g_homeFd.Valid()) {
        std::string error;
        g_homeFd = OpenHome(Current().home, &error);
        if (!g_homeFd.Valid()) RefuseHome(error);
        g_home = Current().home;
    }
    return g_homeFd.Get();
}

const std::filesystem::path& RunDirectory() {
    RunDirectoryFd();
    return g_run;
}

int RunDirectoryFd() {
    if (!g_runFd.Valid()) {
        std::filesystem::path run = Current().home / "run";
        std::string error;
        // HomeFd comes first, so the home has passed its own checks before "run" is made or opened
        // in it.
        g_runFd = OpenPrivateFolder(HomeFd(), run, &error);
        if (!g_runFd.Valid()) RefuseHome(error);
        g_run = run;
    }
    return g_runFd.Get();
}

}  // namespace sim::device
