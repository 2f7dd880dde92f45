// The two builds' tools side by side: mirelo-device of the simulated device
// and mirelo-device.exe of the Windows build, under Wine, on one home. For
// every verb the Windows build has, both answer with the same words and exit
// code, and render writes the same bytes; where the Windows build does less
// by design, its own answer is held to a row of its own.
//
// The Windows tool is MIRELO_WINDOWS_TOOL, or the mingw preset's build of it;
// without it or without Wine the test is skipped, saying which is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/control/child_process.h"
#include "tests/tool/wav_fixture.h"

namespace {

using testing_support::Child;
using testing_support::TempHome;
using Args = std::vector<std::string>;
namespace fs = std::filesystem;

struct Answer {
    int code = -1;
    std::string out, err;
};

std::string WithoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

// Wine's own lines about itself, which are no answer of the tool's.
std::string WithoutWinesLines(const std::string& text) {
    std::istringstream lines(text);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("wine32") != std::string::npos || line.rfind("wine: ", 0) == 0 ||
            line.find("multiarch") != std::string::npos) {
            continue;
        }
        kept += line + "\n";
    }
    return kept;
}

std::string Which(const std::string& program) {
    for (const char* folder : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
        if (access((std::string(folder) + program).c_str(), X_OK) == 0) return folder + program;
    }
    return "";
}

// A 48 kHz 16-bit WAV of `channels` channels and `frames` frames of a tone;
// the RIFF and data sizes those given, when given.
std::string Wav(int channels, int frames, int64_t riffSize = -1, int64_t dataSize = -1) {
    return testing_support::Wav(testing_support::ToneSamples(channels, frames), channels, 1, 16,
                                riffSize, dataSize);
}

std::string Contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::map<std::string, std::string> WineEnvironment() {
    return {{"WINEPREFIX", (fs::path(MIRELO_BINARY_DIR) / "wine-prefix").string()},
            {"WINEDEBUG", "-all"},
            {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d"}};
}

// Runs this prefix's wineserver with `argument` and waits for it.
void Wineserver(const std::string& argument) {
    const std::string wineserver = Which("wineserver");
    if (wineserver.empty()) return;
    Child(wineserver, {argument}, WineEnvironment()).Wait(60000);
}

class ToolBuilds : public ::testing::Test {
  protected:
    // One wineserver for the whole test, kept waiting between the calls (a
    // call then takes a tenth of a second, not one); it ends by itself ten
    // seconds after the last, so that tests run side by side share it.
    static void SetUpTestSuite() { Wineserver("-p10"); }

    void SetUp() override {
        const char* named = std::getenv("MIRELO_WINDOWS_TOOL");
        windowsTool_ = named != nullptr && *named ? named : MIRELO_WINDOWS_TOOL_BUILT;
        wine_ = Which("wine");
        if (wine_.empty())
            GTEST_SKIP() << "wine is not installed, so the Windows build's tool is not compared";
        if (!fs::exists(windowsTool_)) {
            GTEST_SKIP() << windowsTool_
                         << " is not built (cmake --preset mingw && cmake --build --preset mingw), "
                            "so the Windows build's tool is not compared";
        }
        scene_ = home_.Path() / "scene";
        fs::create_directories(scene_);
        std::ofstream(scene_ / "tone.wav", std::ios::binary) << Wav(2, 4800);
        std::ofstream(scene_ / "cut.wav", std::ios::binary) << Wav(2, 4800, -1, 4 * 9600);
        std::ofstream(scene_ / "stream.wav", std::ios::binary)
            << Wav(2, 4800, 0xFFFFFFFF, 0xFFFFFFFF);
        std::ofstream(scene_ / "six.wav", std::ios::binary) << Wav(6, 480);
        std::ofstream(scene_ / "notes.txt") << "not a sound\n";
    }

    // The simulated device's tool, in the scene's folder.
    Answer Simulated(const Args& args) {
        return Run(MIRELO_DEVICE_TOOL, args, {{"MIRELO_DEVICE_HOME", home_.Path().string()}});
    }

    // The Windows build's, under Wine, on the same home by its Windows name.
    Answer Windows(const Args& args) {
        std::string home = "Z:" + home_.Path().string();
        std::replace(home.begin(), home.end(), '/', '\\');
        Args wine = {windowsTool_};
        wine.insert(wine.end(), args.begin(), args.end());
        std::map<std::string, std::string> env = WineEnvironment();
        env["MIRELO_DEVICE_HOME"] = home;
        Answer answer = Run(wine_, wine, env);
        answer.out = WithoutCarriageReturns(answer.out);
        answer.err = WithoutWinesLines(WithoutCarriageReturns(answer.err));
        return answer;
    }

    const fs::path& Scene() const { return scene_; }

  private:
    Answer Run(const std::string& program, const Args& args,
               const std::map<std::string, std::string>& env) {
        // Relative names in the arguments are the scene's.
        const fs::path before = fs::current_path();
        fs::current_path(scene_);
        Child child(program, args, env);
        testing_support::Outcome outcome = child.Wait(60000);
        fs::current_path(before);
        return {outcome.exited ? outcome.code : -1, child.Out(), child.Err()};
    }

    TempHome home_;
    fs::path scene_;
    std::string windowsTool_, wine_;
};

std::string Joined(const Args& args) {
    std::string text;
    for (const std::string& a : args) text += (text.empty() ? "" : " ") + a;
    return text;
}

// The verbs the Windows build has, with bad arguments, missing and odd
// inputs, and the settings it takes: the same answer from both, word for
// word. A row that writes OUT writes the same bytes on both.
TEST_F(ToolBuilds, BothAnswerEveryVerbTheWindowsBuildHasAlike) {
    const struct {
        Args args;
        int code;
        std::string out = {};  // a file both write, compared byte for byte
    } rows[] = {
        {{}, 2},
        {{"no-such-verb"}, 2},
        {{"--bogus"}, 2},
        {{"--version"}, 0},
        {{"--version", "extra"}, 2},
        {{"codec", "extra"}, 2},
        {{"codec", "--help"}, 0},
        {{"codec-set"}, 2},
        {{"codec-set", "1122"}, 2},
        {{"codec-set", "11223300000066009g"}, 2},
        {{"codec-set", "112233000000660099", "123"}, 2},
        {{"codec-set", "--help"}, 0},
        {{"codec-set", "000102300403060500", "c000a000"}, 0},
        {{"codec"}, 0},
        {{"codec-set", "ffffffffffffffffff"}, 0},
        {{"codec-set", "000102050403060500", "ffffffff"}, 0},
        {{"codec"}, 0},
        {{"render", "in.wav"}, 2},
        {{"render", "in.wav", "out.wav", "112233000000660099"}, 2},
        {{"render", "tone.wav", "out.wav", "1122", "ffffffff"}, 2},
        {{"render", "missing.wav", "out.wav"}, 1},
        {{"render", "six.wav", "out.wav"}, 1},
        {{"render", "tone.wav", "tone-out.wav"}, 0, "tone-out.wav"},
        {{"render", "tone.wav", "clamped.wav", "000102300403ff0a00", "8000ffff"}, 0, "clamped.wav"},
        {{"render", "cut.wav", "cut-out.wav"}, 0, "cut-out.wav"},
        {{"render", "stream.wav", "stream-out.wav"}, 0, "stream-out.wav"},
        {{"play", "a.wav", "b.wav"}, 2},
        {{"play", "missing.wav"}, 1},
        {{"play", "--help"}, 0},
        {{"response", "--png"}, 2},
        {{"response", "extra"}, 2},
        {{"response"}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Joined(row.args));
        const Answer simulated = Simulated(row.args);
        std::string simulatedBytes;
        if (!row.out.empty()) {
            simulatedBytes = Contents(Scene() / row.out);
            fs::remove(Scene() / row.out);
        }
        const Answer windows = Windows(row.args);
        EXPECT_EQ(simulated.code, row.code) << simulated.err;
        EXPECT_EQ(windows.code, simulated.code);
        EXPECT_EQ(windows.err, simulated.err);
        EXPECT_EQ(windows.out, simulated.out);
        if (!row.out.empty()) {
            EXPECT_FALSE(simulatedBytes.empty());
            EXPECT_TRUE(Contents(Scene() / row.out) == simulatedBytes) << "the renders differ";
        }
    }
}

// Where the Windows build does less (it reads and writes WAV only, draws no
// plot and has no screen), it says so in its own words.
TEST_F(ToolBuilds, TheWindowsBuildSaysWhatItDoesNotDo) {
    const struct {
        Args args;
        int code;
        std::string err;
    } rows[] = {
        {{"render", "notes.txt", "out.wav"},
         1,
         "mirelo-device: notes.txt: not a WAV file; only WAV files are read here\n"},
        {{"render", "tone.wav", "out.flac"},
         1,
         "mirelo-device: out.flac: cannot be written (only WAV files are written on Windows)\n"},
        {{"render", "tone.wav", "out.xyz"},
         2,
         "mirelo-device: out.xyz: cannot be written (the name must end in .wav)\n"},
        {{"render", "-", "out.wav"},
         1,
         "mirelo-device: -: standard input is not read on Windows; name a WAV file\n"},
        {{"response", "--png", "plot.png"},
         1,
         "mirelo-device: plot.png: plots are drawn by the simulated device's tool\n"},
        {{"status"}, 2, "mirelo-device: unknown verb 'status'; see mirelo-device --help\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Joined(row.args));
        const Answer windows = Windows(row.args);
        EXPECT_EQ(windows.code, row.code);
        EXPECT_EQ(windows.err, row.err);
    }
}

}  // namespace
