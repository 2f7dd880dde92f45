// The tool's edges: what a newcomer tries that is not the plain path, one row
// each, with what the tool must answer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/control/child_process.h"
#include "tests/tool/tool_run.h"
#include "tests/tool/wav_fixture.h"

namespace {

using testing_support::Child;
using testing_support::TempHome;
using Args = std::vector<std::string>;

using testing_support::Put32;
using testing_support::ToneSamples;
using testing_support::Wav;

// 0.1 s of float samples of 0.01 with a spike of a million now and then.
std::string HugeFloatSamples() {
    std::string samples;
    // 4800 frames at 48 kHz are 0.1 s. The spike falls on frames 0, 480, ... 4320, ten in all, and
    // each frame is written once per channel, so 20 samples are far over full scale: the count the
    // huge.wav row expects to be reported as clipped.
    for (int i = 0; i < 4800; ++i) {
        const float v = i % 480 == 0 ? 1e6f : 0.01f;
        uint32_t bits;
        // Copying the bytes gives the float's bit pattern without the undefined behaviour of a
        // pointer cast; Put32 then writes it low byte first, as WAV wants, whatever the host's
        // byte order.
        std::memcpy(&bits, &v, 4);
        Put32(&samples, bits);
        Put32(&samples, bits);
    }
    return samples;
}

// The stream is a temporary, so it is flushed and closed when the statement ends and a tool
// started next finds the whole file.
void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Binary mode keeps every byte as it is, since the results are compared exactly. A file that
// cannot be opened reads as an empty string.
std::string Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// `text` with every "@" the scene's folder.
std::string InScene(std::string text, const std::filesystem::path& folder) {
    // Each search starts again from the beginning, so the loop ends only if the folder's own path
    // holds no "@".
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, folder);
    return text;
}

// Runs the tool with `input`'s bytes arriving through a pipe, as from cat.
testing_support::ToolRun RunPiped(const TempHome& home, const Args& args, const std::string& input,
                                  const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> env = extra;
    // Set after the copy, so a row's environment cannot point the tool at another home.
    env["MIRELO_DEVICE_HOME"] = home.Path().string();
    int pipe[2];
    // Close-on-exec keeps the write end out of the tool. If the tool held a copy of it, its
    // standard input would never reach end of file.
    EXPECT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    Child tool(MIRELO_DEVICE_TOOL, args, env, pipe[0]);
    ::close(pipe[0]);
    // Writing on a second thread lets this one go on to the timed wait: a pipe holds a limited
    // number of bytes, and a write beyond that blocks until the tool reads.
    std::thread writer([&] {
        for (size_t done = 0; done < input.size();) {
            // A write may take fewer bytes than asked, so the next one starts where the last
            // stopped. Closing the pipe after the loop is what tells the tool its input is over.
            ssize_t n = ::write(pipe[1], input.data() + done, input.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::close(pipe[1]);
    });
    testing_support::ToolRun run;
    run.outcome = tool.Wait(30000);
    // The thread uses this call's pipe and input by reference, so it must end before they go out
    // of scope.
    writer.join();
    run.out = tool.Out();
    run.err = tool.Err();
    return run;
}

// Builds one scene of input files, then runs the rows in order on a single home. What one row
// stores there, such as a codec record, is still there for its follow-up call and for later rows.
TEST(ToolEdges, EachStumbleIsAnsweredAsItShouldBe) {
    TempHome home;
    const std::filesystem::path scene = home.Path() / "scene";
    std::filesystem::create_directories(scene);
    const std::string tone = Wav(ToneSamples(2, 4800), 2, 1, 16);
    WriteFile(scene / "tone.wav", tone);
    // A copy of its own for the row that plays and captures the same file, so that tone.wav stays
    // out of it.
    WriteFile(scene / "capture.wav", tone);
    // The header claims 2 * 4 * 4800 = 38400 data bytes, but 4800 frames of two 16-bit channels
    // are 19200, half of that: hence the 0.10 s in the expected message.
    WriteFile(scene / "cut.wav", Wav(ToneSamples(2, 4800), 2, 1, 16, -1, 2 * 4 * 4800));
    // As a 64-bit argument 0xFFFFFFFF is positive, so Wav writes it into both size fields; only a
    // negative size makes it use the true one.
    WriteFile(scene / "stream.wav", Wav(ToneSamples(2, 4800), 2, 1, 16, 0xFFFFFFFF, 0xFFFFFFFF));
    WriteFile(scene / "huge.wav", Wav(HugeFloatSamples(), 2, 3, 32));
    // The tool makes its own compressed inputs from tone.wav, which must be written by now. The
    // piped rows need both files, so a failure here ends the test.
    for (const char* made : {"tone.flac", "tone.mp3"}) {
        auto run = testing_support::RunTool(
            home, {"render", (scene / "tone.wav").string(), (scene / made).string()}, {}, 30000);
        ASSERT_EQ(run.outcome.code, 0) << made << ": " << run.err;
    }
    const std::string reg =
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Edges]\n"
        "\"piped\"=dword:00000007\n";

    const struct {
        const char* what;
        Args args;
        std::string piped;  // a fixture of the scene piped into standard input
        // Given to the row's first call only; the follow-up runs without it.
        std::map<std::string, std::string> env;
        int code;
        // Compared whole after "@" is expanded, so an empty string demands that nothing was
        // printed there.
        std::string err;  // all of standard error
        // Compared as a prefix, so an empty string accepts whatever was printed.
        std::string out;  // the start of standard output
        Args then = {};   // another call, whose standard output must hold thenHolds
        std::string thenHolds = {};
    } edges[] = {
        {"FLAC through a pipe", {"render", "-", "@/flac.wav"}, "tone.flac", {}, 0, "", ""},
        {"MP3 through a pipe", {"render", "-", "@/mp3.wav"}, "tone.mp3", {}, 0, "", ""},
        {"a streamed WAV of unknown length, by name",
         {"render", "@/stream.wav", "@/stream-out.wav"},
         "",
         {},
         0,
         "",
         ""},
        {"a streamed WAV of unknown length, through a pipe",
         {"render", "-", "@/stream-piped.wav"},
         "stream.wav",
         {},
         0,
         "",
         ""},
        {"a WAV cut short",
         {"render", "@/cut.wav", "@/cut-out.wav"},
         "",
         {},
         0,
         "mirelo-device: @/cut.wav: is cut short; rendered the 0.10 s it holds\n",
         ""},
        {"float samples of a million",
         {"render", "@/huge.wav", "@/huge-out.wav", "000102000003000800", "ffffffff"},
         "",
         {},
         0,
         "mirelo-device: @/huge-out.wav: clipped 20 samples, peak +48 dB or more over full "
         "scale (IN's own samples reach 1000000.00, +120.0 dB); IN itself lies far beyond full "
         "scale\n",
         ""},
        {"a screenshot named .jpg",
         {"screenshot", "@/s.jpg"},
         "",
         {},
         2,
         "mirelo-device: @/s.jpg: cannot be written (only PNG is written; the name must end in "
         ".png)\n",
         ""},
        {"a plot named .jpg",
         {"response", "--png", "@/r.JPG"},
         "",
         {},
         2,
         "mirelo-device: @/r.JPG: cannot be written (only PNG is written; the name must end in "
         ".png)\n",
         ""},
        {"a .reg file through a pipe",
         {"reg-import", "-"},
         "import.reg",
         {},
         0,
         "",
         "",
         {"reg"},
         "\"piped\"=dword:00000007"},
        {"play capturing over what it plays",
         {"play", "@/capture.wav"},
         "",
         {{"MIRELO_DEVICE_AUDIO", (scene / "capture.wav").string()}},
         1,
         "mirelo-device: @/capture.wav: is the file MIRELO_DEVICE_AUDIO captures the sound into; "
         "nothing played\n",
         ""},
        {"a verb's --help",
         {"tap", "--help"},
         "",
         {},
         0,
         "",
         "usage: mirelo-device tap X Y\n  stylus down and up at (X, Y), in screen pixels\n"},
        {"a verb's -h among its arguments",
         {"render", "in.wav", "-h"},
         "",
         {},
         0,
         "",
         "usage: mirelo-device render IN OUT [RECORD VOLUME]\n"},
        {"a bass byte the codec holds to +12",
         {"codec-set", "000102300403060500"},
         "",
         {},
         0,
         "mirelo-device: codec-set: the codec reads bass 0x30 as +12; the driver keeps the bytes "
         "given\n",
         "",
         {"codec"},
         "record 000102300403060500"},
        {"every byte 0xff",
         {"codec-set", "ffffffffffffffffff"},
         "",
         {},
         0,
         "mirelo-device: codec-set: the codec reads 3D 0xff as 0, headphones 0xff as 0; the "
         "driver keeps the bytes given\n",
         "",
         {"codec"},
         "record ffffffffffffffffff"},
        {"render's own RECORD with a treble byte below -12",
         {"render", "@/tone.wav", "@/treble.wav", "000102008003060500", "ffffffff"},
         "",
         {},
         0,
         "mirelo-device: render: the codec reads treble 0x80 as -12; the driver keeps the bytes "
         "given\n",
         ""},
    };
    // The table only names this file; its bytes are read when its row runs, so it has to exist
    // before the loop.
    WriteFile(scene / "import.reg", reg);
    for (const auto& edge : edges) {
        SCOPED_TRACE(edge.what);
        // Read afresh before each row, so a change to the file is reported under the row that made
        // it.
        const std::string tone0 = Contents(scene / "capture.wav");
        Args args;
        for (const std::string& arg : edge.args) args.push_back(InScene(arg, scene));
        // An empty fixture name means the tool is run without a pipe; otherwise the fixture's
        // bytes become its standard input.
        testing_support::ToolRun run =
            edge.piped.empty() ? testing_support::RunTool(home, args, edge.env, 30000)
                               : RunPiped(home, args, Contents(scene / edge.piped), edge.env);
        EXPECT_TRUE(run.outcome.exited);
        EXPECT_EQ(run.outcome.code, edge.code);
        EXPECT_EQ(run.err, InScene(edge.err, scene));
        // Output shorter than expected makes substr return just what there is, so the comparison
        // fails rather than throws.
        EXPECT_EQ(run.out.substr(0, edge.out.size()), edge.out);
        EXPECT_EQ(Contents(scene / "capture.wav"), tone0) << "the capture overwrote its input";
        if (!edge.then.empty()) {
            // Runs as a new process on the same home, so it shows what the first call left stored
            // there: after codec-set 000102300403060500, codec must print that record with bass
            // still 30, not the +12 it is read as.
            auto then = testing_support::RunTool(home, edge.then, {}, 10000);
            EXPECT_NE(then.out.find(edge.thenHolds), std::string::npos) << then.out;
        }
    }
    // What came through a pipe is what came by name.
    EXPECT_EQ(Contents(scene / "stream-out.wav"), Contents(scene / "stream-piped.wav"));
}

}  // namespace
