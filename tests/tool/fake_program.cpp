// Stands in for the program in the tool tests: it owns the screen and
// answers the verbs that the windowing code answers in a real program,
// writing each input it gets to the log file named on its command line.
//   fake_program LOG
#include <unistd.h>

#include <cstdio>
#include <string>

#include "control/control.h"
#include "core/device.h"
#include "kernel/process.h"

namespace {

using sim::control::Complete;
using sim::control::PendingId;
using sim::control::Reply;
using sim::control::Request;

std::FILE* g_log = nullptr;

void LogInput(const Request& request, PendingId pending) {
    std::string line;
    for (const std::string& word : request.words) line += (line.empty() ? "" : " ") + word;
    std::fprintf(g_log, "%s\n", line.c_str());
    std::fflush(g_log);
    sim::control::CompleteWhenIdle(pending, Reply{});
}

// The smallest screen, black but for six pixels in its top left corner:
// red, green, blue / white, black, mid grey.
constexpr int kScreenSide = 64;

std::string Screen() {
    std::string blob(kScreenSide * kScreenSide * 2, '\0');
    const uint16_t corner[2][3] = {{0xF800, 0x07E0, 0x001F}, {0xFFFF, 0x0000, 0x8410}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            size_t at = (static_cast<size_t>(y) * kScreenSide + x) * 2;
            blob[at] = static_cast<char>(corner[y][x] & 0xFF);
            blob[at + 1] = static_cast<char>(corner[y][x] >> 8);
        }
    }
    return blob;
}

void RegisterVerbs() {
    using sim::control::RegisterHandler;
    for (const char* verb : {"tap", "down", "move", "up", "key", "tray-tap", "rotate"}) {
        RegisterHandler(verb, LogInput);
    }
    RegisterHandler("status", [](const Request&, PendingId p) {
        Complete(p, Reply{0, "{\"fake\": true}", {}});
    });
    RegisterHandler("menu-pick", [](const Request& r, PendingId p) {
        if (r.words.size() == 2 && r.words[1] == "Profile 2") {
            LogInput(r, p);
        } else {
            Complete(p, Reply{1, "the menu has no such item", {}});
        }
    });
    RegisterHandler("dismiss", [](const Request&, PendingId p) {
        Complete(p, Reply{1, "no message box is open", {}});
    });
    RegisterHandler("ok", [](const Request&, PendingId) { ::_exit(0); });
    RegisterHandler("screenshot", [](const Request&, PendingId p) {
        Complete(p, Reply{0, "64 64", Screen()});
    });
    RegisterHandler("screen-size", [](const Request&, PendingId p) {
        Complete(p, Reply{0, "480 640", {}});
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    sim::device::InitFromEnvironment();
    sim::kernel::StartProcess(argc, argv);
    g_log = std::fopen(argv[1], "a");
    if (g_log == nullptr || !sim::control::ClaimDisplay()) return 1;
    RegisterVerbs();
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        sim::control::FlushIdle();
        sim::control::Pump(-1);
    }
}
