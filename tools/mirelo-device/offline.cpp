// The verbs that read and write the device's files directly.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "core/device.h"
#include "devices/wave_state.h"
#include "registry/registry_store.h"
#include "tool.h"

namespace mirelo_device {

// SetFault is reached only once the driver name and the mode have both been accepted, so a
// mistyped word changes nothing stored.
int Fault(const Args& args) {
    if (args.size() != 2) return WrongCount("fault wav1 MODE", args.size());
    if (args[0] != "wav1") {
        return BadArguments("fault: the only driver is wav1, not '" + args[0] + "'");
    }
    std::optional<sim::wave::Fault> fault = sim::wave::ParseFault(args[1]);
    if (!fault) {
        return BadArguments("fault: MODE is none, absent, refuse-read or refuse-write, not '" +
                            args[1] + "'");
    }
    return Stored(sim::wave::SetFault(*fault));
}

// The export is collected whole in memory first, so a failed one prints an error and puts no
// partial text on standard output.
int Reg(const Args& args) {
    if (!args.empty()) return WrongCount("reg", args.size());
    std::string text, error;
    if (!sim::registry::ExportCurrentUser(&text, &error)) return Fail(error);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return kDone;
}

int RegImport(const Args& args) {
    if (args.size() != 1) return WrongCount("reg-import FILE", args.size());
    // "-" is standard input, as for the other verbs that read a file.
    const bool piped = args[0] == "-";
    // Without this check a bare "-" at a terminal would sit waiting for typed input.
    if (piped && isatty(STDIN_FILENO)) {
        return Fail("-: standard input is a terminal; pipe a .reg file into it or name a file");
    }
    std::string error;
    // ImportFile takes a path, so piped input is handed over as /dev/stdin.
    if (!sim::registry::ImportFile(piped ? "/dev/stdin" : args[0], &error)) {
        if (piped) {
            // Puts the user's terms back into the message. The replacement does not contain the
            // searched text, so the loop ends once each occurrence is gone.
            for (size_t at; (at = error.find("/dev/stdin")) != std::string::npos;) {
                error.replace(at, std::strlen("/dev/stdin"), "standard input");
            }
        }
        return Fail(error);
    }
    return kDone;
}

// Only the screen size comes from the configuration; the lists are fixed as empty and the box and
// menu as null.
int OfflineStatus() {
    const sim::device::Config& config = sim::device::Current();
    // The same form the program's own status takes.
    std::printf("{\"screen\":[%d,%d],\"windows\":[],\"tray\":[],\"box\":null,\"menu\":null}\n",
                config.screenWidth, config.screenHeight);
    return kDone;
}

}  // namespace mirelo_device
