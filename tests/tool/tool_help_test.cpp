// What a newcomer meets first in mirelo-device: its help and version, the
// wait for a program, and messages that name the device looked at.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/control/child_process.h"
#include "tests/tool/tool_run.h"

namespace {

using testing_support::Child;
using testing_support::TempHome;
using Args = std::vector<std::string>;
using Env = std::map<std::string, std::string>;

using testing_support::ToolRun;

// Runs the real tool as a child process, each test on a TempHome of its own, and checks its exit
// code, standard output and standard error apart. Tool passes extra environment settings through
// and allows ten seconds a run. No program runs on the device except in the last test, which
// starts the fake one itself and waits for its first line before using the tool.
ToolRun Tool(const TempHome& home, const Args& args, Env env = {}) {
    return testing_support::RunTool(home, args, std::move(env), 10000);
}

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // The newline that ends the text adds no empty entry, which the loop over the help's lines
    // would fail on.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(ToolHelp, EveryVerbHasALineThatSaysWhatItDoes) {
    TempHome home;
    for (const char* ask : {"--help", "-h", "help"}) {
        SCOPED_TRACE(ask);
        ToolRun run = Tool(home, {ask});
        EXPECT_EQ(run.outcome.code, 0);
        EXPECT_EQ(run.err, "");
        std::vector<std::string> lines = LinesOf(run.out);
        ASSERT_GT(lines.size(), 2u);
        EXPECT_EQ(lines[0].rfind("usage: mirelo-device VERB", 0), 0u) << lines[0];
        // "  FORM  what it does": a verb the table forgot would stand alone.
        for (size_t i = 1; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].rfind("  ", 0), 0u) << lines[i];
            // The search starts past the two-space indent, which would otherwise match itself.
            EXPECT_NE(lines[i].find("  ", 2), std::string::npos) << "undescribed: " << lines[i];
        }
        EXPECT_NE(run.out.find("\n  wait [SECONDS] "), std::string::npos);
    }
}

TEST(ToolHelp, VersionIsTheProjectsAndDoesNotNeedADevice) {
    TempHome home;
    ToolRun run = Tool(home, {"--version"});
    EXPECT_EQ(run.outcome.code, 0);
    EXPECT_EQ(run.out, std::string("mirelo-device ") + MIRELO_VERSION + "\n");
    EXPECT_FALSE(std::filesystem::exists(home.Path() / "run"));
}

TEST(ToolHelp, WithoutAProgramTheMessageNamesTheDevice) {
    TempHome home;
    std::string full = home.Path().string();
    // With a home of /tmp/abc this is ~/abc; it relies on TempHome making its directory below
    // /tmp.
    std::string under = "~/" + home.Path().lexically_relative("/tmp").string();
    struct Case {
        Args args;
        Env env;
        std::string device;
    };
    // A HOME elsewhere gives the full path; a HOME above the device gives the ~ form, with or
    // without a final slash.
    const Case cases[] = {
        {{"tap", "1", "2"}, {{"HOME", "/nonexistent"}}, full},
        {{"tap", "1", "2"}, {{"HOME", "/tmp"}}, under},
        {{"wait", "0.2"}, {{"HOME", "/tmp/"}}, under},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " HOME=" + c.env.at("HOME"));
        ToolRun run = Tool(home, c.args, c.env);
        EXPECT_EQ(run.outcome.code, 1);
        EXPECT_EQ(run.err,
                  "mirelo-device: no program is running on the device at " + c.device + "\n");
    }
}

TEST(ToolHelp, WaitGivesUpOnAProgramThatShowsNoWindow) {
    TempHome home;
    Child program(FAKE_PROGRAM, {(home.Path() / "inputs.log").string()},
                  {{"MIRELO_DEVICE_HOME", home.Path().string()}});
    // The fake prints its line after it has claimed the display and registered its verbs, so the
    // tool finds a program, just one that reports no window.
    std::string line;
    ASSERT_TRUE(program.ReadLine(&line)) << "the fake program did not start";
    // Taken before the tool starts, so its start-up time counts too and only a lower bound is
    // checked.
    long long start = testing_support::NowMs();
    ToolRun run = Tool(home, {"wait", "0.3"});
    EXPECT_EQ(run.outcome.code, 1);
    EXPECT_GE(testing_support::NowMs() - start, 300);
    EXPECT_EQ(run.err.rfind("mirelo-device: no program shows a window on the device at ", 0), 0u)
        << run.err;
}

}  // namespace
