/*
 * Turns a program's start path and its argument words into either leave to start or finished text
 * with an exit code. ProgramName reduces the path to the name that AnswerArguments puts into its
 * messages. Nothing is printed here: the caller does that, and an exitCode left at -1 tells it
 * that there were no words.
 */
#include "arguments.h"

#include <algorithm>
#include <cctype>

namespace sim::entry {

std::string ProgramName(std::string_view path) {
    size_t slash = path.find_last_of("/\\");
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    const std::string_view exe = ".exe";
    // The strict comparison keeps a file called just ".exe" from ending up nameless. Case is
    // ignored: "Sim.EXE" gives "Sim".
    if (name.size() > exe.size() &&
        std::equal(exe.begin(), exe.end(), name.end() - exe.size(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        })) {
        name.resize(name.size() - exe.size());
    }
    return name;
}

ArgumentsAnswer AnswerArguments(const std::string& name, const std::vector<std::string>& words) {
    ArgumentsAnswer answer;
    if (words.empty()) return answer;
    const bool version = words[0] == "--version";
    const bool help = words[0] == "--help" || words[0] == "-h";
    const std::string usage = "usage: " + name + " [--help | --version]";
    if (words.size() == 1 && version) {
        answer.exitCode = 0;
        answer.out = name + " " MIRELO_VERSION "\n";
    } else if (words.size() == 1 && help) {
        answer.exitCode = 0;
        answer.out = usage +
                     "\nstarts the program on the device that the MIRELO_DEVICE_* variables "
                     "choose\n";
    } else if (version || help) {
        // The option is right; what was typed after it is the word in excess.
        answer.exitCode = 2;
        // words[1] exists here, as a lone option was answered by the branches above.
        answer.err = name + ": unexpected argument '" + words[1] + "' after '" + words[0] + "' (" +
                     usage + ")\n";
    } else {
        answer.exitCode = 2;
        answer.err = name + ": unknown argument '" + words[0] + "' (" + usage + ")\n";
    }
    return answer;
}

}  // namespace sim::entry
