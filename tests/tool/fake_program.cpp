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

// Six pixels in two rows: red, green, blue / white, black, mid grey.
std::string Screen() {
    const uint16_t pixels[] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0x8410};
    std::string blob;
    for (uint16_t p : pixels) {
        blob += static_cast<char>(p & 0xFF);
        blob += static_cast<char>(p >> 8);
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
        Complete(p, Reply{0, "3 2", Screen()});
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
