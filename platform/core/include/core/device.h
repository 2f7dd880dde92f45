// The simulated device a process runs on, as its environment chose it when
// the process started.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace sim::device {

enum class Video { Window, Headless };

// Where the codec's sound goes: the host's output where one opens (Default
// falls back to Null quietly, Host says so), discarded in real time, or a
// WAV file written as it plays.
enum class Audio { Default, Host, Null, File };

struct Config {
    std::filesystem::path home;  // registry, wave driver state, run-time files
    int screenWidth = 480;       // as started; rotation changes the display's, not this
    int screenHeight = 640;
    bool framebufferRefused = false;
    int framebufferWidth = 480;  // what the raw-frame-buffer escape reports
    Video video = Video::Headless;
    bool videoChosen = false;  // by MIRELO_DEVICE_VIDEO, not from the display's presence
    int zoom = 1;
    Audio audio = Audio::Default;
    std::filesystem::path audioFile;  // for Audio::File
};

using Lookup = std::function<const char*(const char* name)>;

// Builds the configuration from environment variables; on a bad value,
// returns nothing and sets `error` to a one-line message naming the variable.
std::optional<Config> ParseEnvironment(const Lookup& lookup, std::string* error);

// Reads the process environment once; a bad value ends the process with a
// message on standard error and exit code 2.
void InitFromEnvironment();

// The configuration in force (from the environment unless a test set one).
const Config& Current();
void SetForTesting(const Config& config);
// Counts the configurations set so far (0 before the first), so that what is
// derived from one can tell cheaply whether it still holds.
uint64_t ConfigVersion();

// The device's home and its private run-time folder, checked on first use
// and then held open: every file of the device is reached beneath these
// descriptors (see core/files.h), never again by path, so a folder swapped
// while the process runs changes nothing. A missing folder is made with mode
// 0700; an existing one keeps its mode and is refused when another user owns
// it or may write in it (the run-time folder also when others may look in
// it, or when it is a link), and so is the home when a folder above it lets
// another user replace it. A refusal ends the process with a one-line
// message and exit code 2, as a bad setting does. The paths are for people.
const std::filesystem::path& Home();
int HomeFd();
const std::filesystem::path& RunDirectory();
int RunDirectoryFd();

}  // namespace sim::device
