// mirelo-device's registry verbs when the input or the hive is bad: one line
// in the tool's own name, exit code 1, and the registry as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "registry/registry_store.h"
#include "tests/control/child_process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Child;
using testing_support::TempHome;

// The code stays at -1 for a run that did not exit by itself, so it can match neither the 0 nor
// the 1 that the tests ask for.
struct ToolRun {
    int code = -1;
    std::string out;
    std::string err;
};

// Each call starts a new process of the tool, so whatever one call sees of an earlier one has
// passed through the device's home and not through memory.
ToolRun Tool(const TempHome& home, const std::vector<std::string>& args) {
    Child tool(MIRELO_DEVICE_TOOL, args, {{"MIRELO_DEVICE_HOME", home.Path().string()}});
    testing_support::Outcome outcome = tool.Wait(20000);
    return ToolRun{outcome.exited ? outcome.code : -1, tool.Out(), tool.Err()};
}

long Lines(const std::string& text) {
    return std::count(text.begin(), text.end(), '\n');
}

// The stream is a temporary that closes at the end of the statement, so the bytes have left this
// process before a tool is started to read them.
void Write(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

const std::string kHeader = "Windows Registry Editor Version 5.00\n\n";

TEST(RegistryTool, AnInputThatCannotBeImportedIsOneLineAndChangesNothing) {
    TempHome home;
    const fs::path file = home.Path() / "in.reg";
    Write(file, kHeader + "[HKEY_CURRENT_USER\\SOFTWARE\\mirelo\\Profile1]\n\"Bass\"=dword:3\n");
    ASSERT_EQ(Tool(home, {"reg-import", file.string()}).code, 0);
    const std::string before = Tool(home, {"reg"}).out;

    // The root is followed by 70 parts of a backslash and 255 letters, 70 * 256 = 17920 characters
    // in all.
    std::string deep = "[HKEY_CURRENT_USER";
    for (int i = 0; i < 70; ++i) deep += "\\" + std::string(255, 'k');
    struct Case {
        const char* what;
        std::string content;  // "" for the folder itself
    };
    // The last case holds the bytes ED A0 80, the encoding of the surrogate U+D800, which UTF-8
    // does not allow.
    const Case cases[] = {
        {"a folder", ""},
        {"a key 70 deep", kHeader + deep + "]\n"},
        {"a long bad value",
         kHeader + "[HKEY_CURRENT_USER\\A]\n\"x\"=dword:" + std::string(100000, '1') + "\n"},
        {"not UTF-8", kHeader + "[HKEY_CURRENT_USER\\x\xED\xA0\x80]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path input = c.content.empty() ? home.Path() : file;
        if (!c.content.empty()) Write(file, c.content);
        ToolRun run = Tool(home, {"reg-import", input.string()});
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(Lines(run.err), 1) << run.err;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(run.err.rfind("mirelo-device: ", 0), 0u) << run.err;
        // The bound matters for the value of 100000 digits, which the message must not repeat in
        // full.
        EXPECT_LT(run.err.size(), 200u) << run.err;
    }
    EXPECT_EQ(Tool(home, {"reg"}).out, before);
    // Shows that the baseline held the imported value, so the comparison above was not between two
    // empty exports.
    EXPECT_NE(before.find("\"Bass\"=dword:00000003"), std::string::npos) << before;
}

TEST(RegistryTool, TheToolWarnsAboutTheHiveInItsOwnName) {
    TempHome home;
    fs::create_directories(sim::registry::HiveFile().parent_path());
    Write(sim::registry::HiveFile(), "damaged");
    ToolRun run = Tool(home, {"reg"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, kHeader);
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    EXPECT_EQ(run.err.rfind("mirelo-device: warning: ", 0), 0u) << run.err;

    // A hive that cannot be read at all is an error, and stays where it is.
    fs::remove(sim::registry::HiveFile());
    // A folder in the hive's place exists but cannot be read as a file. The damaged file has to be
    // removed first, because no folder can be created over it.
    fs::create_directory(sim::registry::HiveFile());
    const fs::path file = home.Path() / "in.reg";
    Write(file, kHeader + "[HKEY_CURRENT_USER\\A]\n");
    for (const std::vector<std::string>& verb :
         {std::vector<std::string>{"reg"}, {"reg-import", file.string()}}) {
        run = Tool(home, verb);
        EXPECT_EQ(run.code, 1) << verb[0];
        EXPECT_EQ(run.out, "") << verb[0];
        EXPECT_EQ(Lines(run.err), 1) << run.err;
        EXPECT_EQ(run.err.rfind("mirelo-device: the registry ", 0), 0u) << run.err;
    }
    EXPECT_TRUE(fs::is_directory(sim::registry::HiveFile()));
}

}  // namespace
