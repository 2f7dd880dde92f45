// mirelo-device's command line, one word a line of the input, run in-process
// on a fresh device with no program on it: every verb's argument parsing, and
// the verbs that work on the device's files (codec, codec-set, fault, reg,
// reg-import) for real. A verb returns 0, 1 or 2; nothing else, and no crash.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "scratch_home.h"
#include "tool.h"

namespace {

void KeepDevice() {}  // the scratch home is already in force

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    // Files named on the command line stay inside the scratch folder.
    if (input.find('/') != std::string::npos) return -1;
    mirelo_device::Args words;
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        words.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    // "-" is the fuzzer's own standard input or output, which a verb would
    // wait on or write into.
    if (std::find(words.begin(), words.end(), "-") != words.end()) return -1;
    // On a device with no program, `wait` waits out its seconds, as it
    // should (a program may be on its way): it is given a tenth of one here.
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] != "wait") continue;
        if (i + 1 == words.size() || std::strtod(words[i + 1].c_str(), nullptr) > 0.1) return -1;
    }

    // The command runs inside the scratch home; the fuzzer's own relative
    // paths need the folder it started in back afterwards.
    const std::filesystem::path& home = fuzz::Homes().Fresh();
    int started = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (started < 0 || chdir(home.c_str()) != 0) std::abort();
    int code = mirelo_device::RunCommand(words, KeepDevice);
    if (fchdir(started) != 0) std::abort();
    close(started);
    if (code < 0 || code > 2) std::abort();
    return 0;
}
