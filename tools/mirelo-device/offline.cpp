// The verbs that read and write the device's files directly.
#include <cstdio>
#include <filesystem>
#include <optional>

#include "core/device.h"
#include "devices/wave_state.h"
#include "registry/registry_store.h"
#include "tool.h"

namespace mirelo_device {

// Count, driver and mode are checked in that order before anything is stored, so a refused command
// leaves the stored fault as it was.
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

// The export is gathered whole in memory first, so a failed one puts none of its text on standard
// output.
int Reg(const Args& args) {
    if (!args.empty()) return WrongCount("reg", args.size());
    std::string text, error;
    if (!sim::registry::ExportCurrentUser(&text, &error)) return Fail(error);
    // Written by its length, not as a C string, so a zero byte in the text would not end it early.
    std::fwrite(text.data(), 1, text.size(), stdout);
    return kDone;
}

int RegImport(const Args& args) {
    if (args.size() != 1) return WrongCount("reg-import FILE", args.size());
    std::string error;
    if (!sim::registry::ImportFile(args[0], &error)) return Fail(error);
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
