// What `mirelo-device --help` prints.
#include <cstdio>
#include <string>

#include "tool.h"

namespace mirelo_device {

// The separator is added only once `forms` holds text, so the joined list neither starts nor ends
// with one.
std::string VerbForms() {
    std::string forms;
    for (const VerbHelp& help : VerbHelps())
        forms += (forms.empty() ? "" : " | ") + std::string(help.form);
    return forms;
}

void PrintHelp() {
    PrintVerbHelps(VerbHelps());
}

}  // namespace mirelo_device
