// The line that tells someone at a terminal that the device they started has
// no window, with a command to look at it that works pasted into any shell
// in any folder: a headless screen would otherwise look like a hang.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

#include "display/display.h"

#include "backend.h"
#include "core/device.h"
#include "core/path_text.h"
#include "core/program.h"

namespace sim::display {
namespace {

// The word as a shell reads it back: quoted unless every character is safe.
std::string ShellWord(const std::string& word) {
    constexpr const char* kSafe =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_/.,:+@%=-";
    if (!word.empty() && word.find_first_not_of(kSafe) == std::string::npos) return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The tool beside the program, by its bare name where PATH finds that same
// file first, by its full path otherwise.
std::string ToolCommand() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "mirelo-device";
    self[n] = '\0';
    const std::string tool = (std::filesystem::path(self).parent_path() / "mirelo-device").string();
    struct stat beside {};
    if (stat(tool.c_str(), &beside) != 0) return ShellWord(tool);
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    for (size_t start = 0; start <= folders.size();) {
        size_t end = std::min(folders.find(':', start), folders.size());
        std::string folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.empty()) continue;
        struct stat found {};
        if (stat((folder + "/mirelo-device").c_str(), &found) != 0) continue;
        bool same = found.st_dev == beside.st_dev && found.st_ino == beside.st_ino;
        return same ? "mirelo-device" : ShellWord(tool);
    }
    return ShellWord(tool);
}

// Where the tool looks when MIRELO_DEVICE_HOME is not set.
std::filesystem::path DefaultHome() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && *data) return std::filesystem::path(data) / "mirelo" / "device";
    const char* home = std::getenv("HOME");
    std::filesystem::path base = home && *home ? home : "/tmp";
    return base / ".local" / "share" / "mirelo" / "device";
}

}  // namespace

void AnnounceHeadlessScreen(int width, int height, const std::string& fallback) {
    const std::filesystem::path& home = device::Current().home;
    std::string command = ToolCommand();
    if (home.lexically_normal() != DefaultHome().lexically_normal()) {
        command = "MIRELO_DEVICE_HOME=" + ShellWord(home.string()) + " " + command;
    }
    std::string line = std::string(sim::ProgramName()) + ": ";
    if (!fallback.empty()) line += fallback + "; ";
    line += "headless " + std::to_string(width) + "x" + std::to_string(height) + " device at " +
            device::PathForPeople(home) + "; stop: Ctrl+C; screenshot: " + command +
            " screenshot shot.png";
    Notice(line, 0);
}

}  // namespace sim::display
