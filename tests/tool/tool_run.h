// Runs the real mirelo-device (MIRELO_DEVICE_TOOL) on a test's device, as a
// person at a terminal would, and keeps what it printed.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/control/child_process.h"

namespace testing_support {

struct ToolRun {
    Outcome outcome;
    std::string out;
    std::string err;
};

// `env` is added to the tool's environment; MIRELO_DEVICE_HOME is the home's.
inline ToolRun RunTool(const TempHome& home, const std::vector<std::string>& args,
                       std::map<std::string, std::string> env, int timeoutMs) {
    env["MIRELO_DEVICE_HOME"] = home.Path().string();
    Child tool(MIRELO_DEVICE_TOOL, args, env);
    ToolRun run;
    run.outcome = tool.Wait(timeoutMs);
    run.out = tool.Out();
    run.err = tool.Err();
    return run;
}

}  // namespace testing_support
