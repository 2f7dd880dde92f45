// mirelo-device, run as a person or a test runs it.
#include <gtest/gtest.h>
#include <png.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "control/control.h"
#include "devices/wave_state.h"
#include "tests/control/child_process.h"
#include "tests/tool/tool_run.h"

namespace {

using testing_support::Child;
using testing_support::TempHome;
using Args = std::vector<std::string>;

using testing_support::ToolRun;

// Runs the real tool as a child process on a temporary device and checks exit code, output and
// error text: 0 for done, 1 for work that failed, 2 for a command line or setting refused. Tests
// that need a program start a FakeProgram, which logs the inputs it gets; TakeInputs then shows
// what one run of the tool sent. Codec and registry state outlives a run, so the steps of those
// tests build on each other and their order matters. Timeouts are in milliseconds, and a short one
// also checks that a verb fails quickly.
ToolRun Tool(const TempHome& home, const Args& args, int timeoutMs = 10000,
             std::map<std::string, std::string> env = {}) {
    return testing_support::RunTool(home, args, std::move(env), timeoutMs);
}

std::string Joined(const Args& args) {
    std::string text;
    for (const std::string& a : args) text += (text.empty() ? "" : " ") + a;
    return text;
}

// Counts newlines, so a message without one at its end counts 0 and fails a test that wants 1.
int Lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// A running fake_program and the log it appends to. It claims the device's display, so a test
// kills it or lets it end before it tries the device without a program.
class FakeProgram {
  public:
    explicit FakeProgram(const TempHome& home) : log_(home.Path() / "inputs.log") {
        child_ = std::make_unique<Child>(
            FAKE_PROGRAM, Args{log_.string()},
            std::map<std::string, std::string>{{"MIRELO_DEVICE_HOME", home.Path().string()}});
        // The fake prints its line once it owns the display and has registered its verbs; a tool
        // run before that could find no program. EXPECT is used because ASSERT cannot return from
        // a constructor.
        std::string line;
        EXPECT_TRUE(child_->ReadLine(&line)) << "the fake program did not start";
    }
    // The inputs logged since the last call.
    std::vector<std::string> TakeInputs() {
        // Reads the log from its start each time and skips the lines already handed out: with
        // seen_ at 1 and three lines, the last two are returned. The fake flushes each line before
        // it completes the request, so an input is in the log by the time the tool returns.
        std::ifstream in(log_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        std::vector<std::string> fresh(lines.begin() + static_cast<long>(seen_), lines.end());
        seen_ = lines.size();
        return fresh;
    }
    Child& Process() { return *child_; }

  private:
    std::filesystem::path log_;
    std::unique_ptr<Child> child_;
    size_t seen_ = 0;
};

// Each refusal is one line naming what was wrong, then where to look.
TEST(Tool, RefusesBadArgumentsNamingWhatWasWrong) {
    TempHome home;
    // No program runs in this test, and a valid tap would then end with 1, so a 2 shows that the
    // arguments were checked before the tool looked for one. Numbers are refused for form ("1.5",
    // ".5") or range ("-3", "99999"), hex fields for length as well as digits ("1234567",
    // "fffffffg").
    const struct {
        Args args;
        std::string problem;
    } cases[] = {
        {{}, "no verb given"},
        {{"frobnicate"}, "unknown verb 'frobnicate'"},
        {{"-V"}, "unknown option '-V'"},
        {{"--verbose"}, "unknown option '--verbose'"},
        {{"--help", "tap"}, "--help takes no arguments, not 'tap'"},
        {{"--version", "x"}, "--version takes no arguments, not 'x'"},
        {{"status", "now"}, "status takes no arguments"},
        {{"tap"}, "tap needs X and Y"},
        {{"tap", "1"}, "tap needs X and Y"},
        {{"tap", "x", "2"}, "tap: a position is two whole numbers of pixels, not 'x' '2'"},
        {{"tap", "1", "2", "3"}, "tap takes at most X and Y"},
        {{"move", "1.5", "2"}, "move: a position is two whole numbers of pixels, not '1.5' '2'"},
        {{"drag", "0", "0", "1"}, "drag needs X1, Y1, X2 and Y2"},
        {{"drag", "0", "0", "1", "1", "z"}, "drag: STEPS is a whole number up to 10000, not 'z'"},
        {{"drag", "0", "0", "1", "1", "-3"}, "drag: STEPS is a whole number up to 10000, not '-3'"},
        {{"ok", "now"}, "ok takes no arguments"},
        {{"key"}, "key needs KEY"},
        {{"key", "enter"}, "key: the only key is escape, not 'enter'"},
        {{"dismiss", "all"}, "dismiss takes no arguments"},
        {{"tray-tap", "first"}, "tray-tap: ID is a whole number, not 'first'"},
        {{"tray-tap", "1", "2"}, "tray-tap takes at most ID"},
        {{"menu-pick"}, "menu-pick needs TEXT"},
        {{"rotate", "90"}, "rotate takes no arguments"},
        {{"screenshot"}, "screenshot needs FILE"},
        {{"codec", "x"}, "codec takes no arguments"},
        {{"codec-set"}, "codec-set needs RECORD"},
        {{"codec-set", "0011"}, "codec-set: RECORD is 18 hex digits, not '0011'"},
        {{"codec-set", "zz0102030405060708"},
         "codec-set: RECORD is 18 hex digits, not 'zz0102030405060708'"},
        {{"codec-set", "000102030405060708", "123456789"},
         "codec-set: VOLUME is 8 hex digits, not '123456789'"},
        {{"codec-set", "000102030405060708", "f"}, "codec-set: VOLUME is 8 hex digits, not 'f'"},
        {{"codec-set", "000102030405060708", "1234567"},
         "codec-set: VOLUME is 8 hex digits, not '1234567'"},
        {{"codec-set", "000102030405060708", "12345678", "9"},
         "codec-set takes at most RECORD and VOLUME"},
        {{"fault", "wav2", "none"}, "fault: the only driver is wav1, not 'wav2'"},
        {{"fault", "wav1", "broken"},
         "fault: MODE is none, absent, refuse-read or refuse-write, not 'broken'"},
        {{"fault", "wav1"}, "fault needs wav1 and MODE"},
        {{"reg", "x"}, "reg takes no arguments"},
        {{"reg-import"}, "reg-import needs FILE"},
        {{"wait", "soon"}, "wait: SECONDS is a number like 2 or 0.5 up to 3600, not 'soon'"},
        {{"wait", "1", "2"}, "wait takes at most SECONDS"},
        {{"wait", "-1"}, "wait: SECONDS is a number like 2 or 0.5 up to 3600, not '-1'"},
        {{"wait", ".5"}, "wait: SECONDS is a number like 2 or 0.5 up to 3600, not '.5'"},
        {{"wait", "1.2.3"}, "wait: SECONDS is a number like 2 or 0.5 up to 3600, not '1.2.3'"},
        {{"wait", "99999"}, "wait: SECONDS is a number like 2 or 0.5 up to 3600, not '99999'"},
        {{"play", "a.wav", "b.wav"}, "play takes at most FILE"},
        {{"render"}, "render needs IN and OUT"},
        {{"render", "in.wav", "out.wav", "000102030405060708"},
         "render takes IN OUT [RECORD VOLUME], not 3 arguments"},
        {{"render", "in.wav", "out.wav", "0001020304050607", "ffffffff"},
         "render: RECORD is 18 hex digits, not '0001020304050607'"},
        {{"render", "in.wav", "out.wav", "000102030405060708", "fffffffg"},
         "render: VOLUME is 8 hex digits, not 'fffffffg'"},
        {{"response", "--png"}, "response: --png needs FILE"},
        {{"response", "--svg", "x.svg"}, "response: the only option is --png FILE, not '--svg'"},
        {{"response", "now"}, "response: the only option is --png FILE, not 'now'"},
    };
    for (const auto& c : cases) {
        ToolRun run = Tool(home, c.args);
        EXPECT_TRUE(run.outcome.exited) << Joined(c.args);
        EXPECT_EQ(run.outcome.code, 2) << Joined(c.args);
        EXPECT_EQ(run.out, "") << Joined(c.args);
        EXPECT_EQ(run.err, "mirelo-device: " + c.problem + "; see mirelo-device --help\n")
            << Joined(c.args);
    }
}

TEST(Tool, VerbsThatNeedAProgramFailQuicklyWithoutOne) {
    TempHome home;
    {
        FakeProgram ended(home);  // a program that owned the screen, then was killed
        ended.Process().Kill();
    }
    std::filesystem::path shot = home.Path() / "shot.png";
    const Args cases[] = {
        {"tap", "1", "2"},
        {"down", "1", "2"},
        {"move", "1", "2"},
        {"up", "1", "2"},
        {"drag", "0", "0", "9", "9"},
        {"ok"},
        {"key", "escape"},
        {"dismiss"},
        {"tray-tap"},
        {"tray-tap", "1"},
        {"menu-pick", "Exit"},
        {"rotate"},
        {"screenshot", shot.string()},
    };
    for (const Args& args : cases) {
        // Two seconds instead of the usual ten: a verb has to notice that the screen's owner is
        // gone and not wait for its answer.
        ToolRun run = Tool(home, args, 2000);
        EXPECT_TRUE(run.outcome.exited) << Joined(args) << " took more than two seconds";
        EXPECT_EQ(run.outcome.code, 1) << Joined(args);
        EXPECT_EQ(Lines(run.err), 1) << Joined(args) << ": " << run.err;
        EXPECT_EQ(run.out, "") << Joined(args);
    }
    EXPECT_FALSE(std::filesystem::exists(shot));
}

TEST(Tool, StatusWithoutAProgramDescribesTheConfiguredScreen) {
    TempHome home;
    // The tool answers status by itself here, with exit code 0, and takes the size from the
    // environment; with no program there are no windows, tray icons, box or menu to list.
    ToolRun run = Tool(home, {"status"}, 10000, {{"MIRELO_DEVICE_SCREEN", "240x320"}});
    EXPECT_EQ(run.outcome.code, 0);
    EXPECT_EQ(run.out,
              "{\"screen\":[240,320],\"windows\":[],\"tray\":[],\"box\":null,\"menu\":null}\n");
}

TEST(Tool, InputVerbsReachTheProgramAsWords) {
    TempHome home;
    FakeProgram program(home);
    struct Case {
        Args args;
        std::vector<std::string> inputs;
    };
    // A drag is a down, STEPS moves and an up at the end point, with halves rounded up: from 0 0
    // to 10 5 in 4 steps, x passes 2.5, 5, 7.5 and 10, sent as 3, 5, 8 and 10, and y passes 1.25,
    // 2.5, 3.75 and 5, sent as 1, 3, 4 and 5. Without STEPS there are ten moves, and 0 leaves the
    // moves out. Both menu-pick forms must arrive as one item name, as the fake accepts nothing
    // else.
    const Case cases[] = {
        {{"tap", "10", "20"}, {"tap 10 20"}},
        {{"down", "0", "639"}, {"down 0 639"}},
        {{"move", "5", "7"}, {"move 5 7"}},
        {{"up", "479", "0"}, {"up 479 0"}},
        {{"key", "escape"}, {"key escape"}},
        {{"tray-tap"}, {"tray-tap"}},
        {{"tray-tap", "1"}, {"tray-tap 1"}},
        {{"rotate"}, {"rotate"}},
        {{"menu-pick", "Profile", "2"}, {"menu-pick Profile 2"}},
        {{"menu-pick", "Profile 2"}, {"menu-pick Profile 2"}},
        {{"drag", "0", "0", "10", "5", "4"},
         {"down 0 0", "move 3 1", "move 5 3", "move 8 4", "move 10 5", "up 10 5"}},
        {{"drag", "100", "50", "0", "50"},
         {"down 100 50", "move 90 50", "move 80 50", "move 70 50", "move 60 50", "move 50 50",
          "move 40 50", "move 30 50", "move 20 50", "move 10 50", "move 0 50", "up 0 50"}},
        {{"drag", "1", "1", "9", "9", "0"}, {"down 1 1", "up 9 9"}},
    };
    for (const Case& c : cases) {
        ToolRun run = Tool(home, c.args);
        EXPECT_EQ(run.outcome.code, 0) << Joined(c.args) << ": " << run.err;
        // The tool returns only after the program handled (here: logged) it.
        EXPECT_EQ(program.TakeInputs(), c.inputs) << Joined(c.args);
    }
}

// The fake program's screen is 480 x 640; with none running, the configured
// screen is the one that input would land on.
TEST(Tool, PointsOffTheScreenAreRefusedNamingItsSize) {
    TempHome home;
    struct Case {
        Args args;
        const char* size;
    };
    // The size is the fake's answer to screen-size, not the 64 x 64 of its screenshot. Columns run
    // from 0 to 479 and rows from 0 to 639, so 480 and 640 are the first values outside. A drag is
    // refused if either end is off the screen, so the end point must be checked before the down is
    // sent.
    const Case offScreen[] = {
        {{"tap", "-1", "469"}, "480x640"},
        {{"down", "480", "0"}, "480x640"},
        {{"move", "0", "640"}, "480x640"},
        {{"up", "5", "-1"}, "480x640"},
        {{"drag", "30", "469", "-1", "469"}, "480x640"},
        {{"drag", "-1", "0", "5", "5", "3"}, "480x640"},
        {{"drag", "0", "0", "479", "999999"}, "480x640"},
    };
    {
        FakeProgram program(home);
        for (const Case& c : offScreen) {
            ToolRun run = Tool(home, c.args);
            EXPECT_EQ(run.outcome.code, 2) << Joined(c.args);
            EXPECT_NE(run.err.find(c.size), std::string::npos) << Joined(c.args) << ": " << run.err;
            EXPECT_EQ(run.err.rfind("mirelo-device: ", 0), 0u) << run.err;
            EXPECT_EQ(Lines(run.err), 1) << Joined(c.args);
            // Refused before any of it reached the program: no stylus left down.
            EXPECT_EQ(program.TakeInputs(), std::vector<std::string>{}) << Joined(c.args);
        }
        EXPECT_EQ(Tool(home, {"tap", "479", "639"}).outcome.code, 0);
        EXPECT_EQ(program.TakeInputs(), std::vector<std::string>{"tap 479 639"});
        // While the program lives, its own size is the one that counts; it has to go before the
        // configured 240x320 can apply.
        program.Process().Kill();
    }
    const std::map<std::string, std::string> small = {{"MIRELO_DEVICE_SCREEN", "240x320"}};
    ToolRun off = Tool(home, {"tap", "240", "5"}, 2000, small);
    EXPECT_EQ(off.outcome.code, 2);
    EXPECT_NE(off.err.find("240x320"), std::string::npos) << off.err;
    // This point is on the screen, so the size check passes and the missing program is what fails:
    // 1, not 2.
    EXPECT_EQ(Tool(home, {"tap", "239", "319"}, 2000, small).outcome.code, 1) << "no program";
}

TEST(Tool, ReportsWhatTheProgramAnswers) {
    TempHome home;
    FakeProgram program(home);

    ToolRun status = Tool(home, {"status"});
    EXPECT_EQ(status.outcome.code, 0);
    EXPECT_EQ(status.out, "{\"fake\": true}\n");

    // The fake refuses both with code 1 and a message, the second because it knows no item but
    // "Profile 2".
    for (const Args& args : {Args{"dismiss"}, Args{"menu-pick", "Profile 9"}}) {
        ToolRun failed = Tool(home, args);
        EXPECT_EQ(failed.outcome.code, 1) << Joined(args);
        EXPECT_EQ(Lines(failed.err), 1) << Joined(args);
    }

    // "ok" ends the program while it handles it: that counts as done.
    ToolRun ok = Tool(home, {"ok"});
    // The fake leaves with _exit(0) and sends no reply, so the tool must report success without an
    // answer.
    EXPECT_EQ(ok.outcome.code, 0) << ok.err;
    testing_support::Outcome ended = program.Process().Wait();
    EXPECT_TRUE(ended.exited);
    EXPECT_EQ(ended.code, 0);
    EXPECT_EQ(Tool(home, {"tap", "1", "1"}, 2000).outcome.code, 1);
}

// Reads an 8-bit RGB PNG back: width, height and the bytes of every row.
bool ReadPng(const std::filesystem::path& file, png_uint_32* width, png_uint_32* height,
             std::vector<png_byte>* pixels) {
    // The zeroed struct and its version must be in place before the first libpng call, which
    // refuses another version.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
    // Taken before the format is replaced below, since libpng converts what the file holds to the
    // format asked for and would hide an alpha channel, grey or 16-bit samples.
    bool rgb8 = (image.format & PNG_FORMAT_FLAG_COLOR) && !(image.format & PNG_FORMAT_FLAG_ALPHA) &&
                !(image.format & PNG_FORMAT_FLAG_LINEAR);
    image.format = PNG_FORMAT_RGB;
    // PNG_IMAGE_SIZE depends on the format just set; the row stride of 0 in the read then packs
    // the rows at width * 3 bytes without padding.
    pixels->resize(PNG_IMAGE_SIZE(image));
    bool read = png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr) != 0;
    *width = image.width;
    *height = image.height;
    return rgb8 && read;
}

TEST(Tool, ScreenshotWritesTheScreenAsAnRgbPng) {
    TempHome home;
    FakeProgram program(home);
    std::filesystem::path shot = home.Path() / "shot.png";
    ToolRun run = Tool(home, {"screenshot", shot.string()});
    ASSERT_EQ(run.outcome.code, 0) << run.err;

    png_uint_32 width = 0, height = 0;
    std::vector<png_byte> pixels;
    ASSERT_TRUE(ReadPng(shot, &width, &height, &pixels));
    ASSERT_EQ(width, 64u);
    ASSERT_EQ(height, 64u);
    const size_t row = 64 * 3;
    // The fake's six RGB565 pixels, two rows of three, as bytes in the order red, green, blue. Mid
    // grey 0x8410 holds 16, 32, 16: 16 * 255 / 31 is 131.6 and 32 * 255 / 63 is 129.5, rounded to
    // 132 and 130.
    const std::vector<png_byte> corner = {255, 0,   0,   0, 255, 0, 0,   0,   255,
                                          255, 255, 255, 0, 0,   0, 132, 130, 132};
    std::vector<png_byte> shown(pixels.begin(), pixels.begin() + 9);
    shown.insert(shown.end(), pixels.begin() + row, pixels.begin() + row + 9);
    EXPECT_EQ(shown, corner);
    EXPECT_EQ(pixels[row + 9], 0) << "black beyond the corner";

    // The arguments are well formed and the program answers, so a file that cannot be created is a
    // 1.
    ToolRun unwritable = Tool(home, {"screenshot", (home.Path() / "no/such/dir/x.png").string()});
    EXPECT_EQ(unwritable.outcome.code, 1);
}

TEST(Tool, CodecStateRoundTrips) {
    TempHome home;
    ToolRun fresh = Tool(home, {"codec"});
    EXPECT_EQ(fresh.outcome.code, 0);
    // "record <18 lowercase hex digits> volume ffffffff": a new device's record
    // is not all zero.
    ASSERT_EQ(fresh.out.size(), 7 + 18 + 8 + 8 + 1) << fresh.out;
    // Offset 7 skips "record ", and the 18 digits end at 25. The check after this joins what is
    // left, hence the two spaces in its text.
    std::string record = fresh.out.substr(7, 18);
    EXPECT_EQ(fresh.out.substr(0, 7) + fresh.out.substr(25), "record  volume ffffffff\n");
    EXPECT_EQ(record.find_first_not_of("0123456789abcdef"), std::string::npos) << record;
    EXPECT_NE(record, std::string(18, '0'));

    struct Case {
        Args set;
        const char* shown;
    };
    // Each case starts from what the one before left: the third gives no volume and still shows
    // the second's 0000ffff. Upper-case digits are accepted and shown in lower case.
    const Case cases[] = {
        {{"codec-set", "0A0b0C0d0E0f101112"}, "record 0a0b0c0d0e0f101112 volume ffffffff\n"},
        {{"codec-set", "000000000000000000", "0000FFFF"},
         "record 000000000000000000 volume 0000ffff\n"},
        {{"codec-set", "ffffffffffffffff80"}, "record ffffffffffffffff80 volume 0000ffff\n"},
        {{"codec-set", "010203040506070809", "80008000"},
         "record 010203040506070809 volume 80008000\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Tool(home, c.set).outcome.code, 0) << Joined(c.set);
        EXPECT_EQ(Tool(home, {"codec"}).out, c.shown) << Joined(c.set);
    }

    // The same with a program running.
    FakeProgram program(home);
    // The state belongs to the device, so starting a program must not reset it.
    EXPECT_EQ(Tool(home, {"codec"}).out, "record 010203040506070809 volume 80008000\n");
}

TEST(Tool, FaultSetsTheDriversBehaviour) {
    TempHome home;
    const std::pair<const char*, sim::wave::Fault> cases[] = {
        {"refuse-read", sim::wave::Fault::RefuseRead},
        {"absent", sim::wave::Fault::Absent},
        {"refuse-write", sim::wave::Fault::RefuseWrite},
        {"none", sim::wave::Fault::None},
    };
    for (const auto& [name, fault] : cases) {
        EXPECT_EQ(Tool(home, {"fault", "wav1", name}).outcome.code, 0) << name;
        // Read by this process through the wave code and not through the tool, so both have to be
        // looking at the same device.
        EXPECT_EQ(sim::wave::ReadState().fault, fault) << name;
    }
}

TEST(Tool, RegistryImportsAndExports) {
    TempHome home;
    std::filesystem::path file = home.Path() / "profile.reg";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // tool reads it; a later write to the same path replaces its content.
    std::ofstream(file) << "Windows Registry Editor Version 5.00\n\n"
                           "[HKEY_CURRENT_USER\\SOFTWARE\\mirelo\\Profile1]\n"
                           "\"Bass\"=hex(4):05\n"
                           "\"HpVol\"=dword:00000010\n";
    ASSERT_EQ(Tool(home, {"reg-import", file.string()}).outcome.code, 0);
    ToolRun exported = Tool(home, {"reg"});
    EXPECT_EQ(exported.outcome.code, 0);
    EXPECT_EQ(exported.out.rfind("Windows Registry Editor Version 5.00", 0), 0u) << exported.out;
    EXPECT_NE(exported.out.find("[HKEY_CURRENT_USER\\SOFTWARE\\mirelo\\Profile1]"),
              std::string::npos);
    EXPECT_NE(exported.out.find("\"Bass\"=hex(4):05"), std::string::npos) << exported.out;
    EXPECT_NE(exported.out.find("\"HpVol\"=dword:00000010"), std::string::npos) << exported.out;

    // A value set to - is deleted. The import merges into what is there, so HpVol, not named here,
    // stays.
    std::ofstream(file) << "Windows Registry Editor Version 5.00\n\n"
                           "[HKEY_CURRENT_USER\\SOFTWARE\\mirelo\\Profile1]\n"
                           "\"Bass\"=-\n";
    ASSERT_EQ(Tool(home, {"reg-import", file.string()}).outcome.code, 0);
    std::string after = Tool(home, {"reg"}).out;
    EXPECT_EQ(after.find("\"Bass\""), std::string::npos) << after;
    EXPECT_NE(after.find("\"HpVol\"=dword:00000010"), std::string::npos) << after;

    // A file that cannot be read or parsed fails and changes nothing.
    std::ofstream(file) << "this is not a registry file\n";
    // The first file exists but does not parse, the second does not exist; comparing the whole
    // export with `after` then shows that neither left a trace.
    for (const std::string& bad : {file.string(), (home.Path() / "missing.reg").string()}) {
        ToolRun failed = Tool(home, {"reg-import", bad});
        EXPECT_EQ(failed.outcome.code, 1) << bad;
        EXPECT_EQ(Lines(failed.err), 1) << failed.err;
    }
    EXPECT_EQ(Tool(home, {"reg"}).out, after);
}

}  // namespace

// The device's own refusals name the program that made them.
TEST(Tool, RefusedSettingsAreSaidInTheToolsOwnName) {
    TempHome home;
    const std::map<std::string, std::string> settings[] = {
        {{"MIRELO_DEVICE_SCREEN", "wide"}},
        {{"MIRELO_DEVICE_VIDEO", "hologram"}},
        {{"MIRELO_DEVICE_HOME", "/tmp"}},  // writable by every user
    };
    for (auto env : settings) {
        // Taken before the home is added: the map is sorted, and MIRELO_DEVICE_HOME would then
        // come first and hide the setting under test.
        const std::string name = env.begin()->first;
        if (name != "MIRELO_DEVICE_HOME") env["MIRELO_DEVICE_HOME"] = home.Path().string();
        // Started directly because RunTool would overwrite MIRELO_DEVICE_HOME, which one case sets
        // itself. codec needs neither arguments nor a program, so the bad setting is what the tool
        // has to refuse.
        Child tool(MIRELO_DEVICE_TOOL, {"codec"}, env);
        testing_support::Outcome outcome = tool.Wait(10000);
        EXPECT_EQ(outcome.code, 2) << name;
        EXPECT_EQ(tool.Err().rfind("mirelo-device: " + name, 0), 0u) << tool.Err();
        EXPECT_EQ(Lines(tool.Err()), 1) << tool.Err();
    }
}
