/*
 * Words the command-line tool's messages and help, and turns each outcome into an exit code.
 * Refusals and failures go to standard error, help and the version to standard output. The two
 * AnswerAbout functions return -1, which is none of the exit codes, when nothing was asked of
 * them, so that a caller can tell this from a finished answer.
 */
#include "words.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace mirelo_device {
namespace {

// "X and Y", "IN, OUT and RECORD".
std::string Listed(const std::vector<std::string>& words) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += i + 1 == words.size() ? " and " : ", ";
        text += words[i];
    }
    return text;
}

constexpr char kAboutTheTool[] = "--help, --version";

}  // namespace

int BadArguments(const std::string& problem) {
    std::fprintf(stderr, "mirelo-device: %s; see mirelo-device --help\n", problem.c_str());
    return kBadArguments;
}

std::string CountProblem(const std::string& form, size_t given) {
    std::istringstream words(form);
    std::string name, word;
    words >> name;
    std::vector<std::string> required, all;
    bool optional = false;
    while (words >> word) {
        // Once a bracket opens, each later word is optional too: in "render IN OUT [RECORD
        // VOLUME]", VOLUME has no opening bracket of its own.
        optional = optional || word[0] == '[';
        std::string bare;
        for (char c : word) {
            if (c != '[' && c != ']') bare += c;
        }
        if (!optional) required.push_back(bare);
        all.push_back(bare);
    }
    if (all.empty()) return name + " takes no arguments";
    if (given < required.size()) return name + " needs " + Listed(required);
    if (given > all.size()) return name + " takes at most " + Listed(all);
    // Reached when the count lies within the limits yet does not fit: that render form needs 2 and
    // takes at most 4, so 3 gives "render takes IN OUT [RECORD VOLUME], not 3 arguments". The
    // substr relies on the form starting with its name and one space.
    return name + " takes " + form.substr(name.size() + 1) + ", not " + std::to_string(given) +
           " arguments";
}

int WrongCount(const std::string& form, size_t given) {
    return BadArguments(CountProblem(form, given));
}

int UnknownVerb(const std::string& word) {
    const bool option = !word.empty() && word[0] == '-';
    return BadArguments((option ? "unknown option '" : "unknown verb '") + word + "'");
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "mirelo-device: %s\n", message.c_str());
    return kFailed;
}

int AnswerAboutTheTool(const Args& words) {
    // The caller must pass at least one word.
    const std::string& word = words[0];
    bool help = word == "--help" || word == "-h" || word == "help";
    bool version = word == "--version";
    if (!help && !version) return -1;
    if (words.size() > 1) return BadArguments(word + " takes no arguments, not '" + words[1] + "'");
    if (version) {
        std::printf("mirelo-device %s\n", MIRELO_VERSION);
    } else {
        PrintHelp();
    }
    return kDone;
}

int AnswerAboutTheVerb(const VerbHelp& help, const Args& args) {
    // The flag counts at any position, whatever the other arguments are; a bare "help" is an
    // ordinary argument here.
    for (const std::string& arg : args) {
        if (arg != "--help" && arg != "-h") continue;
        std::printf("usage: mirelo-device %s\n  %s\n", help.form, help.what);
        return kDone;
    }
    return -1;
}

void PrintVerbHelps(const std::vector<VerbHelp>& helps) {
    // The last row's 17 characters are the least width; a longer form, such as render's 29 above,
    // widens the column for all rows.
    size_t column = std::string(kAboutTheTool).size();
    for (const VerbHelp& help : helps) column = std::max(column, std::string(help.form).size());
    std::printf("usage: mirelo-device VERB [ARGS...], on the device MIRELO_DEVICE_HOME names\n");
    for (const VerbHelp& help : helps) {
        std::printf("  %-*s  %s\n", static_cast<int>(column), help.form, help.what);
    }
    std::printf("  %-*s  %s\n", static_cast<int>(column), kAboutTheTool,
                "print this, or the version");
}

}  // namespace mirelo_device
