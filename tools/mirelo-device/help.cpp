// What `mirelo-device --help` prints.
#include <algorithm>
#include <cstdio>
#include <string>

#include "tool.h"

namespace mirelo_device {

std::string VerbForms() {
    std::string forms;
    for (const VerbHelp& help : VerbHelps())
        forms += (forms.empty() ? "" : " | ") + std::string(help.form);
    return forms;
}

void PrintHelp() {
    const std::vector<VerbHelp> helps = VerbHelps();
    size_t column = 0;
    for (const VerbHelp& help : helps) column = std::max(column, std::string(help.form).size());
    std::printf("usage: mirelo-device VERB [ARGS...], on the device MIRELO_DEVICE_HOME names\n");
    for (const VerbHelp& help : helps) {
        std::printf("  %-*s  %s\n", static_cast<int>(column), help.form, help.what);
    }
    std::printf("  %-*s  %s\n", static_cast<int>(column), "--help, --version",
                "print this, or the version");
}

}  // namespace mirelo_device
