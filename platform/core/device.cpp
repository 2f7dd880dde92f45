#include "core/device.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim::device {
namespace {

std::optional<Config> g_config;
std::filesystem::path g_home;
std::filesystem::path g_run;

bool ParseWholeNumber(const char* text, int low, int high, int* out) {
    if (text == nullptr || *text == '\0') return false;
    long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        if (value > high) return false;
    }
    if (value < low) return false;
    *out = static_cast<int>(value);
    return true;
}

bool ParseSize(const char* text, int* w, int* h) {
    const char* x = std::strchr(text, 'x');
    if (x == nullptr) return false;
    std::string left(text, x);
    return ParseWholeNumber(left.c_str(), 64, 4096, w) && ParseWholeNumber(x + 1, 64, 4096, h);
}

bool DisplayReachable(const Lookup& lookup) {
    const char* display = lookup("DISPLAY");
    const char* wayland = lookup("WAYLAND_DISPLAY");
    return (display && *display) || (wayland && *wayland);
}

std::filesystem::path DefaultHome(const Lookup& lookup) {
    const char* data = lookup("XDG_DATA_HOME");
    if (data && *data) return std::filesystem::path(data) / "mirelo" / "device";
    const char* home = lookup("HOME");
    std::filesystem::path base = (home && *home) ? home : "/tmp";
    return base / ".local" / "share" / "mirelo" / "device";
}

bool EndsWithWav(const std::string& text) {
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
        config->audioFile = std::filesystem::absolute(text);
    } else {
        return false;
    }
    return true;
}

// Creates `dir` (and its parents) if needed and makes sure it is ours and
// closed to others.
bool EnsurePrivateDirectory(const std::filesystem::path& dir, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = "cannot create the folder " + dir.string();
        return false;
    }
    if (st.st_uid != getuid()) {
        *error = dir.string() + " belongs to another user";
        return false;
    }
    if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), st.st_mode & 0700) != 0) {
        *error = "cannot make " + dir.string() + " private";
        return false;
    }
    return true;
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
        } else if (!ParseWholeNumber(fb, 1, 4096, &config.framebufferWidth)) {
            *error = std::string("MIRELO_DEVICE_FRAMEBUFFER: '") + fb +
                     "' is neither a width from 1 to 4096 nor 'refuse'";
            return std::nullopt;
        }
    }
    config.video = DisplayReachable(lookup) ? Video::Window : Video::Headless;
    if (const char* video = lookup("MIRELO_DEVICE_VIDEO")) {
        if (std::strcmp(video, "window") == 0) {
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
        std::fprintf(stderr, "mirelo: %s\n", error.c_str());
        std::exit(2);
    }
    SetForTesting(*config);
}

const Config& Current() {
    if (!g_config) InitFromEnvironment();
    return *g_config;
}

void SetForTesting(const Config& config) {
    g_config = config;
    g_home.clear();
    g_run.clear();
}

const std::filesystem::path& Home() {
    if (g_home.empty()) {
        std::string error;
        if (!EnsurePrivateDirectory(Current().home, &error)) {
            std::fprintf(stderr, "mirelo: MIRELO_DEVICE_HOME: %s\n", error.c_str());
            std::exit(2);
        }
        g_home = Current().home;
    }
    return g_home;
}

const std::filesystem::path& RunDirectory() {
    if (g_run.empty()) {
        std::string error;
        std::filesystem::path run = Home() / "run";
        if (!EnsurePrivateDirectory(run, &error)) {
            std::fprintf(stderr, "mirelo: MIRELO_DEVICE_HOME: %s\n", error.c_str());
            std::exit(2);
        }
        g_run = run;
    }
    return g_run;
}

}  // namespace sim::device
