// The sound verbs of mirelo-device, run as a person or a script runs them:
// render, response, play to a capture file and to SDL's own outputs, and
// what they do with bad input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <thread>

#include "devices/wave_state.h"
#include "tests/control/child_process.h"
#include "tests/tool/tool_run.h"

namespace {

using testing_support::Child;
using testing_support::TempHome;
using Args = std::vector<std::string>;
using Env = std::map<std::string, std::string>;

using testing_support::ToolRun;

// Where no sound output is asked for, the tool plays to none.
ToolRun Tool(const TempHome& home, const Args& args, Env env = {}) {
    // A caller's own choice wins. The map is taken by value, so adding the default here does not
    // change the caller's copy.
    if (!env.count("MIRELO_DEVICE_AUDIO")) env["MIRELO_DEVICE_AUDIO"] = "null";
    return testing_support::RunTool(home, args, std::move(env), 30000);
}

// The number of samples must be a multiple of channels, and channels must not be 0, because Frames
// divides by it. For example, 96000 stereo samples are 48000 frames. A default Sound is an empty
// stereo one at 48 kHz.
struct Sound {
    int rate = 48000;
    int channels = 2;
    std::vector<float> samples;  // interleaved
    size_t Frames() const { return samples.size() / static_cast<size_t>(channels); }
};

// libsndfile converts the floats to the requested format, so a 16-bit file holds rounded values. A
// test that compares exactly has to read the file back rather than use the Sound it passed in.
void Write(const std::filesystem::path& path, const Sound& sound, int format) {
    SF_INFO info{};
    info.samplerate = sound.rate;
    info.channels = sound.channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // The count is in frames, not samples; passing the size of the vector would read past its end
    // for stereo.
    sf_writef_float(file, sound.samples.data(), static_cast<sf_count_t>(sound.Frames()));
    sf_close(file);
}

// The file as libsndfile reads it; false when it cannot.
bool Read(const std::filesystem::path& path, Sound* sound, SF_INFO* infoOut = nullptr) {
    // libsndfile expects a zeroed format field when it opens a file for reading that is not raw.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return false;
    sound->rate = info.samplerate;
    sound->channels = info.channels;
    sound->samples.assign(static_cast<size_t>(info.frames * info.channels), 0.0f);
    sf_count_t got = sf_readf_float(file, sound->samples.data(), info.frames);
    sf_close(file);
    if (infoOut) *infoOut = info;
    // A file that holds fewer frames than its header counts is a failure too, although sound and
    // infoOut have been filled by then.
    return got == info.frames;
}

Sound Tone(double hz, double seconds, int channels = 2, int rate = 48000, double level = 0.1) {
    Sound sound;
    sound.rate = rate;
    sound.channels = channels;
    size_t frames = static_cast<size_t>(seconds * rate);
    for (size_t i = 0; i < frames; ++i) {
        double v = level * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate);
        for (int c = 0; c < channels; ++c) sound.samples.push_back(static_cast<float>(v));
    }
    return sound;
}

// Measures one frequency by correlating the channel with a complex exponential, which is a single
// bin of a Fourier transform. A sine of amplitude A sums to about A * n / 2, hence the factor 2 /
// n: amplitude 0.1 comes out as -20 dB. Skipping the first part leaves out the settling of the
// filters. fromSecond must lie before the end of the sound, since n is the divisor.
double AmplitudeDb(const Sound& s, int channel, double hz, double fromSecond) {
    std::complex<double> sum = 0;
    size_t from = static_cast<size_t>(fromSecond * s.rate), n = 0;
    for (size_t i = from; i < s.Frames(); ++i, ++n) {
        sum += static_cast<double>(s.samples[i * static_cast<size_t>(s.channels) + channel]) *
               std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(i) / s.rate);
    }
    return 20 * std::log10(2 * std::abs(sum) / static_cast<double>(n));
}

// Only the header is read, which makes this cheap enough to poll while a player is writing. A file
// that does not exist yet, or cannot be read yet, counts as 0 frames, so waiting can begin before
// the player has created it.
size_t CapturedFrames(const std::filesystem::path& capture) {
    SF_INFO info{};
    SNDFILE* file = sf_open(capture.c_str(), SFM_READ, &info);
    if (file == nullptr) return 0;
    sf_close(file);
    return static_cast<size_t>(info.frames);
}

std::string SoxWarnings(const std::filesystem::path& file);

// The capture is a whole file: libsndfile reads every frame its header
// counts, sox reads its header without a warning, and beyond the frames is
// at most the one block being written.
void ExpectWhole(const std::filesystem::path& capture, size_t atLeast) {
    // The size is taken first: the header read after it counts at least
    // what the file held then, however far the player has gone meanwhile.
    const uintmax_t size = std::filesystem::file_size(capture);
    Sound sound;
    SF_INFO info{};
    ASSERT_TRUE(Read(capture, &sound, &info)) << sf_strerror(nullptr);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_GE(sound.Frames(), atLeast);
    // A frame is two 4-byte floats. With 24000 frames the data takes 192000 bytes, and the file
    // may be at most 192000 + 120 + 1920 = 194040 bytes long; the 1920 are one block of 240
    // frames, or 5 ms at 48 kHz.
    uintmax_t data = static_cast<uintmax_t>(info.frames) * 8;
    EXPECT_LE(size, data + 120 + 240 * 8);
    EXPECT_EQ(SoxWarnings(capture), "");
}

// What sox says about reading the file's header: empty when it reads it
// without a word (or when sox is not there to ask).
std::string SoxWarnings(const std::filesystem::path& file) {
    if (!std::filesystem::exists("/usr/bin/soxi")) return "";
    Child soxi("/usr/bin/soxi", {file.string()}, {});
    // The process is waited for before its error output is read, so that the text is complete.
    soxi.Wait(10000);
    return soxi.Err();
}

// The record and volume given to render are flat at full volume, so the samples must come through
// unchanged. The inputs vary container, sample width, channel count and rate, and include the
// lowest and highest rates used here for a successful render, 8000 and 192000 Hz.
TEST(SoundVerbs, RenderKeepsRateFormatAndLengthAndIsExactWhenFlat) {
    TempHome home;
    const struct {
        int format;
        int channels;
        int rate;
    } kInputs[] = {
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100}, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 96000}, {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 48000},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 192000}, {SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000},
    };
    for (const auto& input : kInputs) {
        SCOPED_TRACE(::testing::Message() << std::hex << input.format << std::dec << ", "
                                          << input.channels << " channels, " << input.rate);
        // The input's extension names no sound format, so the tool has to recognise WAV and FLAC
        // by their contents. The output's name asks for WAV, even when the input is FLAC.
        std::filesystem::path in = home.Path() / "in.snd", out = home.Path() / "out.wav";
        Write(in, Tone(440, 0.3, input.channels, input.rate, 0.5), input.format);
        ToolRun run =
            Tool(home, {"render", in.string(), out.string(), "000102000000000800", "ffffffff"});
        ASSERT_EQ(run.outcome.code, 0) << run.err;
        Sound original, rendered;
        SF_INFO info{};
        // The reference is the file as written, not the tone it was made from: conversion to 8, 16
        // or 24 bits has already rounded the samples, and those rounded values are what must come
        // back.
        ASSERT_TRUE(Read(in, &original));
        ASSERT_TRUE(Read(out, &rendered, &info));
        // Whole numbers wider than 16 bits take the extensible header.
        const int subtype = input.format & SF_FORMAT_SUBMASK;
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK,
                  subtype == SF_FORMAT_PCM_24 ? SF_FORMAT_WAVEX : SF_FORMAT_WAV);
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, subtype);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.samplerate, input.rate);
        EXPECT_EQ(SoxWarnings(out), "");
        // The loop below indexes both sounds by frame, so a difference in length has to end the
        // test here.
        ASSERT_EQ(rendered.Frames(), original.Frames());
        for (size_t i = 0; i < rendered.Frames(); ++i) {
            for (int c = 0; c < 2; ++c) {
                // A mono input becomes stereo with its one channel on both sides, so both output
                // channels are compared with channel 0.
                float expected = original.samples[i * static_cast<size_t>(input.channels) +
                                                  (input.channels == 1 ? 0 : c)];
                // Whole numbers come back exactly; floats within rounding.
                if ((input.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) {
                    ASSERT_NEAR(rendered.samples[2 * i + c], expected, 1e-7) << "frame " << i;
                } else {
                    ASSERT_EQ(rendered.samples[2 * i + c], expected) << "frame " << i;
                }
            }
        }
    }
}

std::vector<std::pair<double, std::pair<std::string, std::string>>> ParseResponse(
    const std::string& text) {
    // Returns one row per frequency, as the frequency and then its mid and side values. The first
    // two lines are dropped without a look at them, so the format of response must keep exactly
    // two lines above the table. The values stay text, and the caller converts them where it needs
    // numbers.
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);  // the settings
    std::getline(lines, line);  // the heading
    std::vector<std::pair<double, std::pair<std::string, std::string>>> rows;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        double hz;
        std::string mid, side;
        fields >> hz >> mid >> side;
        rows.push_back({hz, {mid, side}});
    }
    return rows;
}

// Checks the printed table against sound that really went through render. Tones at five of the 31
// frequencies are rendered once as pure mid and once as pure side, and the measured gain must be
// within 0.1 dB of the printed one.
TEST(SoundVerbs, ResponseAgreesWithRenderOfTonesAndPlotsThem) {
    TempHome home;
    // The fourth byte is signed: 0xFB is -5. The eighth byte is the headphone level, where 7 reads
    // as -3 dB and 8 as 0 dB.
    sim::wave::WriteRecord({0, 1, 2, 0xFB, 6, 4, 0, 7, 0});  // bass -5, treble +6, 3D 4
    // The low word is the left channel and the high word the right one. 0xA000 / 0xFFFF is 0.625,
    // or -4 dB, and 0x9000 / 0xFFFF is 0.5625, or -5 dB, as the settings line must say.
    sim::wave::WriteVolume(0x9000A000);
    ToolRun response = Tool(home, {"response", "--png", (home.Path() / "plot.png").string()});
    ASSERT_EQ(response.outcome.code, 0) << response.err;
    EXPECT_EQ(response.out.substr(0, response.out.find('\n')),
              "Bass \u22125 \u00b7 Treble +6 \u00b7 3D 4 \u00b7 Headphones \u22123 dB \u00b7 "
              "Volume L \u22124 dB R \u22125 dB");
    auto rows = ParseResponse(response.out);
    ASSERT_EQ(rows.size(), 31u);
    EXPECT_EQ(rows.front().first, 20);
    EXPECT_EQ(rows.back().first, 20000);
    EXPECT_GT(std::filesystem::file_size(home.Path() / "plot.png"), 10000u);

    for (size_t index : {2u, 9u, 15u, 22u, 27u}) {
        double hz = rows[index].first;
        SCOPED_TRACE(hz);
        for (int sign : {1, -1}) {
            Sound tone = Tone(hz, 0.6);
            // Starting at 1 in steps of 2 touches the right channel only. With sign -1 it becomes
            // the inverse of the left one, which leaves no mid, only side.
            for (size_t i = 1; i < tone.samples.size(); i += 2) tone.samples[i] *= sign;
            Write(home.Path() / "tone.wav", tone, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
            // No record or volume is passed, so render falls back on the driver state written
            // above, the same state that response printed.
            ToolRun run = Tool(home, {"render", (home.Path() / "tone.wav").string(),
                                      (home.Path() / "out.wav").string()});
            ASSERT_EQ(run.outcome.code, 0) << run.err;
            Sound out;
            ASSERT_TRUE(Read(home.Path() / "out.wav", &out));
            // Mid or side of the output, over the input's amplitude of 0.1.
            Sound part = out;
            // The copy keeps the rate but becomes mono, so that AmplitudeDb steps through it one
            // sample at a time.
            part.channels = 1;
            part.samples.clear();
            for (size_t i = 0; i < out.Frames(); ++i) {
                // Half the sum of the channels is the mid and half the difference is the side.
                // Left and right volumes differ here, so some mid leaks into side and the other
                // way round; only the part that was fed in is measured.
                part.samples.push_back((out.samples[2 * i] + sign * out.samples[2 * i + 1]) / 2);
            }
            // The input of 0.1 is -20 dB, so adding 20 turns the output level into a gain: an
            // output amplitude of 0.05 is -26 dB, hence a gain of -6 dB. The first 0.2 s are left
            // out while the filters settle.
            double measured = AmplitudeDb(part, 0, hz, 0.2) + 20;
            const std::string& printed =
                sign > 0 ? rows[index].second.first : rows[index].second.second;
            EXPECT_NEAR(measured, std::stod(printed), 0.1) << (sign > 0 ? "mid" : "side");
        }
    }
}

// Pixels of the plot below its legend near each curve's colour: mid's blue
// and side's orange.
std::pair<int, int> CurvePixels(const std::filesystem::path& file) {
    // The failure result of -1, -1 can never be mistaken for a plot without curves, which is 0, 0
    // and is what the muted test expects.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return {-1, -1};
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {-1, -1};
    // The tolerance of 30 on each colour component also accepts pixels whose colour is slightly
    // blended with the background.
    auto near = [](const png_byte* p, int r, int g, int b) {
        return std::abs(p[0] - r) < 30 && std::abs(p[1] - g) < 30 && std::abs(p[2] - b) < 30;
    };
    int blue = 0, orange = 0;
    // Counting starts at row 140 because anything drawn in the curves' colours inside the legend
    // would be counted as curve.
    for (png_uint_32 y = 140; y < image.height; ++y) {
        for (png_uint_32 x = 0; x < image.width; ++x) {
            const png_byte* p = &rgb[3 * (y * image.width + x)];
            blue += near(p, 26, 89, 204);
            orange += near(p, 217, 89, 26);
        }
    }
    return {blue, orange};
}

// Where mid and side are the same, both curves still show; a muted output
// draws neither (the plot says so instead of drawing a line on its floor).
TEST(SoundVerbs, ThePlotShowsCurvesThatMeetAndNoneWhenMuted) {
    TempHome home;
    const std::filesystem::path plot = home.Path() / "plot.png";
    sim::wave::WriteVolume(0xFFFFFFFF);
    // Zero in the sixth byte turns 3D off, so both curves run along the same points. If the second
    // were simply drawn over the first, one of the two colours would almost vanish and its count
    // would drop below 200.
    sim::wave::WriteRecord({0, 1, 2, 4, 0, 0, 0, 8, 0});  // bass +6, no 3D: mid = side
    ASSERT_EQ(Tool(home, {"response", "--png", plot.string()}).outcome.code, 0);
    auto [blue, orange] = CurvePixels(plot);
    EXPECT_GT(blue, 200);
    EXPECT_GT(orange, 200);
    sim::wave::WriteRecord({0, 1, 2, 4, 0, 0, 0, 0, 0});  // headphones off
    ToolRun muted = Tool(home, {"response", "--png", plot.string()});
    ASSERT_EQ(muted.outcome.code, 0) << muted.err;
    // The same path is written again, so this also fails if the muted run leaves the earlier plot
    // in place.
    EXPECT_EQ(CurvePixels(plot), std::make_pair(0, 0));
}

// Each case must end with exit code 1 and a single line on standard error that starts with the
// tool's name and gives both the file and the reason. Output and capture paths lie in the same
// folder as the inputs, so that anything left behind shows up in the listing.
TEST(SoundVerbs, BadInputFailsWithOneLineNamingTheFileAndWritesNothing) {
    TempHome home;
    std::filesystem::path folder = home.Path() / "files";
    std::filesystem::create_directories(folder);
    std::filesystem::path good = folder / "good.wav";
    Write(good, Tone(440, 0.1), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::filesystem::path text = folder / "notes.wav";
    std::FILE* f = std::fopen(text.c_str(), "w");
    std::fputs("these are not sounds\n", f);
    std::fclose(f);
    std::filesystem::path slow = folder / "slow.wav", fast = folder / "fast.wav";
    // The rates 4000 and 384000 Hz lie on either side of the 8000 to 192000 Hz that the render
    // test above uses successfully.
    Write(slow, Tone(100, 0.1, 2, 4000), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    Write(fast, Tone(100, 0.01, 2, 384000), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    std::filesystem::path surround = folder / "surround.wav";
    Write(surround, Tone(100, 0.01, 6), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::filesystem::path out = folder / "out.wav";
    const struct {
        Args args;
        std::string named;
        std::string reason;
    } kCases[] = {
        {{"render", (folder / "missing.wav").string(), out.string()},
         "missing.wav",
         "no such file"},
        {{"render", folder.string(), out.string()}, folder.string(), "folder"},
        {{"render", text.string(), out.string()}, text.string(), "not a sound file"},
        {{"render", slow.string(), out.string()}, slow.string(), "4000 Hz is outside"},
        {{"render", fast.string(), out.string()}, fast.string(), "384000 Hz is outside"},
        {{"render", surround.string(), out.string()}, surround.string(), "has 6 channels"},
        {{"play", surround.string()}, surround.string(), "mix it down to stereo"},
        {{"render", good.string(), (folder / "none" / "out.wav").string()},
         "none/out.wav",
         "cannot be written"},
        {{"render", good.string(), folder.string()},
         folder.string(),
         "cannot be written (it is a folder)"},
        {{"play", text.string()}, text.string(), "not a sound file"},
        {{"play", slow.string()}, slow.string(), "outside"},
        {{"response", "--png", (folder / "none" / "plot.png").string()},
         "plot.png",
         "cannot be written"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        // The capture path is set for every verb, not just play, so a play that began before it
        // had checked its input would leave capture.wav in the folder.
        ToolRun run =
            Tool(home, c.args, {{"MIRELO_DEVICE_AUDIO", (folder / "capture.wav").string()}});
        EXPECT_EQ(run.outcome.code, 1);
        EXPECT_EQ(run.err.rfind("mirelo-device: ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        // Nothing half written: only the inputs are left in the folder.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        // A directory iterator gives names in no particular order, so they are sorted before the
        // comparison.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"fast.wav", "good.wav", "notes.wav", "slow.wav",
                                                   "surround.wav"}));
    }
    // A capture that cannot be written stops play before it starts.
    ToolRun run = Tool(home, {"play", good.string()},
                       {{"MIRELO_DEVICE_AUDIO", (folder / "none" / "capture.wav").string()}});
    // The input is good here, so the only thing that can fail is the capture, whose parent folder
    // does not exist.
    EXPECT_EQ(run.outcome.code, 1);
    EXPECT_NE(run.err.find("none/capture.wav"), std::string::npos) << run.err;
}

// The codec verb makes no sound, yet the setting is still checked. The code is 2, as for an output
// name with an unknown extension, whereas files that cannot be used give 1.
TEST(SoundVerbs, ABadSoundOutputSettingIsRefused) {
    TempHome home;
    ToolRun bad = Tool(home, {"codec"}, {{"MIRELO_DEVICE_AUDIO", "speaker"}});
    EXPECT_EQ(bad.outcome.code, 2);
    EXPECT_NE(bad.err.find("MIRELO_DEVICE_AUDIO"), std::string::npos) << bad.err;
}

// An empty WAV, and a FLAC stream that does not say its length (libsndfile
// then counts it as the largest count there is).
TEST(SoundVerbs, AnEmptyInputRendersAnEmptyOutput) {
    TempHome home;
    const std::filesystem::path empty = home.Path() / "empty.wav";
    Write(empty, Sound{}, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    for (const std::filesystem::path& in :
         {empty, std::filesystem::path(AUDIO_FIXTURES) / "no-length.flac"}) {
        SCOPED_TRACE(in.string());
        ToolRun run = Tool(home, {"render", in.string(), (home.Path() / "out.wav").string()});
        // For the FLAC fixture the counted length is enormous and the real one is 0. The render
        // has to go by the frames it actually reads, and must neither reserve room for the count
        // nor report a failure.
        ASSERT_EQ(run.outcome.code, 0) << run.err;
        Sound out;
        SF_INFO info{};
        ASSERT_TRUE(Read(home.Path() / "out.wav", &out, &info));
        EXPECT_EQ(info.frames, 0);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
    }
}

// A tone whose channels differ, long enough to change a setting in its
// middle: 80 Hz and 6 kHz.
Sound Music(double seconds) {
    // Even samples are the left channel and odd ones the right. The 6 kHz tone is added on the
    // left and subtracted on the right, so 80 Hz is pure mid and 6 kHz pure side, and bass, treble
    // and 3D each have something to act on. The sum peaks at no more than 0.13.
    Sound low = Tone(80, seconds), high = Tone(6000, seconds, 2, 48000, 0.03);
    for (size_t i = 0; i < low.samples.size(); ++i) {
        low.samples[i] += (i % 2 ? -1 : 1) * high.samples[i];
    }
    return low;
}

// Returns the largest jump between neighbouring frames in either channel, which is how a click
// shows up. The first comparison is frame from + 1 with frame from, and the range stops at the end
// of the sound. It indexes two channels, so the sound must be stereo.
double LargestStep(const Sound& s, size_t from, size_t to) {
    double step = 0;
    for (size_t i = from + 1; i < to && i < s.Frames(); ++i) {
        for (int c = 0; c < 2; ++c) {
            step = std::max(step,
                            std::fabs(double(s.samples[2 * i + c]) - s.samples[2 * (i - 1) + c]));
        }
    }
    return step;
}

// Changes the driver's settings while the tool is playing. The capture is then compared with two
// renders of the same music, one with the old settings and one with the new, to find out when the
// change was heard and whether it clicked.
TEST(SoundVerbs, PlayFollowsTheDriverWithin10MsAndWithoutAStep) {
    TempHome home;
    const sim::wave::Record before = {0, 1, 2, 0, 0, 0, 6, 8, 0};
    const sim::wave::Record after = {0, 1, 2, 8, 6, 4, 6, 6, 0};  // bass, treble, 3D, phones
    sim::wave::WriteRecord(before);
    sim::wave::WriteVolume(0xFFFFFFFF);
    std::filesystem::path in = home.Path() / "music.wav", capture = home.Path() / "capture.wav";
    Write(in, Music(1.5), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // The player runs as a Child instead of through Tool, because the test has to act while it is
    // still playing.
    Child player(
        MIRELO_DEVICE_TOOL, {"play", in.string()},
        {{"MIRELO_DEVICE_HOME", home.Path().string()}, {"MIRELO_DEVICE_AUDIO", capture.string()}});
    // Half a second, 24000 frames, must have been played first, so that the filters have settled
    // and there is a stretch of old sound to compare with.
    ASSERT_TRUE(
        testing_support::WaitUntil([&] { return CapturedFrames(capture) >= 24000; }, 10000));
    sim::wave::WriteRecord(after);
    // What had been played when the change was made: at most this much
    // (the test may be held up between the two lines, never the other way).
    size_t changedAt = CapturedFrames(capture);
    testing_support::Outcome outcome = player.Wait(10000);
    ASSERT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.code, 0) << player.Err();
    EXPECT_EQ(player.Out(), "");  // not a terminal: no progress

    // What the old and the new settings make of the same music, rendered.
    std::filesystem::path old = home.Path() / "old.wav", fresh = home.Path() / "new.wav";
    auto render = [&](const sim::wave::Record& r, const std::filesystem::path& out) {
        // Nine bytes at two hex digits each, plus the terminating null, make 19. Each snprintf may
        // write 3 characters, and the null of one is overwritten by the next. The new settings
        // become 000102080604060600.
        char record[19];
        for (int i = 0; i < 9; ++i) std::snprintf(record + 2 * i, 3, "%02x", r[i]);
        ToolRun run = Tool(home, {"render", in.string(), out.string(), record, "ffffffff"});
        ASSERT_EQ(run.outcome.code, 0) << run.err;
    };
    render(before, old);
    render(after, fresh);
    Sound played, oldSound, newSound;
    ASSERT_TRUE(Read(capture, &played));
    ASSERT_TRUE(Read(old, &oldSound));
    ASSERT_TRUE(Read(fresh, &newSound));
    ASSERT_EQ(played.Frames(), oldSound.Frames());
    // Play and render give bit-identical samples for the same settings, so the first frame that
    // differs from the old render is where the change took hold.
    size_t onset = 0;
    while (onset < played.Frames() && played.samples[2 * onset] == oldSound.samples[2 * onset] &&
           played.samples[2 * onset + 1] == oldSound.samples[2 * onset + 1]) {
        ++onset;
    }
    EXPECT_GE(onset, 24000u);
    // 480 frames are 10 ms at 48 kHz. changedAt was read after the change was written, so a delay
    // in the test can only widen the limit, never cause a false failure.
    EXPECT_LE(onset, changedAt + 480)
        << "heard " << (double(onset) - double(changedAt)) / 48 << " ms after the change";
    // Music has steps of its own, so the yardstick is the largest one in either steady render.
    // From 10 frames before the change to 50 ms after it, the capture may exceed that by 2 percent
    // at most.
    double own = std::max(LargestStep(oldSound, 0, oldSound.Frames()),
                          LargestStep(newSound, 0, newSound.Frames()));
    EXPECT_LE(LargestStep(played, onset - 10, onset + 2400), own * 1.02);
    // Once the ramp is over, the new settings hold: the capture is the new
    // render's sound, the filters' memory of the old settings aside.
    EXPECT_NEAR(AmplitudeDb(played, 0, 80, 1.3), AmplitudeDb(newSound, 0, 80, 1.3), 0.1);
}

// The capture has to be a valid file at any moment, not just once the player has closed it. It is
// examined five times during playback, then after an interrupt the tool can handle, and then after
// a kill it cannot.
TEST(SoundVerbs, TheCaptureIsWholeWhilePlayingAfterCtrlCAndAfterAKill) {
    TempHome home;
    std::filesystem::path capture = home.Path() / "capture.wav";
    Env env = {{"MIRELO_DEVICE_HOME", home.Path().string()},
               {"MIRELO_DEVICE_AUDIO", capture.string()}};
    {
        Child player(MIRELO_DEVICE_TOOL, {"play"}, env);  // the demo, 8 s
        size_t seen = 0;
        for (int look = 0; look < 5; ++look) {
            // Each look waits until more than 2400 further frames, 50 ms, have been counted, which
            // proves that the header is updated as the file grows.
            ASSERT_TRUE(
                testing_support::WaitUntil([&] { return CapturedFrames(capture) > seen + 2400; }));
            seen = CapturedFrames(capture);
            ExpectWhole(capture, seen);
        }
        ::kill(player.Pid(), SIGINT);
        testing_support::Outcome outcome = player.Wait(2000);
        EXPECT_TRUE(outcome.exited);
        // 130 is 128 plus SIGINT's number, 2, the code shells use for a command ended by Ctrl+C.
        EXPECT_EQ(outcome.code, 130) << player.Err();
        ExpectWhole(capture, seen);
        // The demo lasts 8 s, so less than 4 s of capture shows that the signal ended it, not the
        // end of the music.
        EXPECT_LT(CapturedFrames(capture), 4u * 48000);
    }
    {
        Child player(MIRELO_DEVICE_TOOL, {"play"}, env);
        ASSERT_TRUE(testing_support::WaitUntil([&] { return CapturedFrames(capture) > 9600; }));
        player.Kill();
        // SIGKILL leaves the tool no chance to finish the file, so the header must already have
        // counted these frames before it died.
        ExpectWhole(capture, 9600);
        Sound sound;
        ASSERT_TRUE(Read(capture, &sound));
        EXPECT_GT(LargestStep(sound, 0, sound.Frames()), 0.01);  // there is sound in it
    }
}

// SDL's disk driver stands in for a real output and records what it is given. The dummy driver
// must work without a word, and a driver that does not exist must still let play succeed, with one
// line saying that nothing is heard.
TEST(SoundVerbs, PlayReachesTheHostThroughSdlOrSaysOnceThatItCannot) {
    TempHome home;
    std::filesystem::path in = home.Path() / "tone.wav", raw = home.Path() / "sdl.raw";
    Write(in, Tone(440, 0.3, 1), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ToolRun disk = Tool(home, {"play", in.string()},
                        {{"MIRELO_DEVICE_AUDIO", "host"},
                         {"SDL_AUDIODRIVER", "disk"},
                         {"SDL_DISKAUDIOFILE", raw.string()}});
    ASSERT_EQ(disk.outcome.code, 0) << disk.err;
    // Only a message from the tool itself would be an error here, since SDL may print its own
    // warning about the disk driver.
    EXPECT_EQ(disk.err.find("mirelo-device"), std::string::npos) << disk.err;  // SDL warns
    ASSERT_TRUE(std::filesystem::exists(raw));
    // SDL writes what it was given, 32-bit float stereo, at least as long as
    // the tone: sound, not silence.
    std::FILE* f = std::fopen(raw.c_str(), "rb");
    std::vector<float> samples(std::filesystem::file_size(raw) / sizeof(float));
    ASSERT_EQ(std::fread(samples.data(), sizeof(float), samples.size(), f), samples.size());
    std::fclose(f);
    // The mono tone of 0.3 s is 14400 frames and is played as stereo, so at least 28800 floats are
    // expected.
    EXPECT_GE(samples.size(), 2u * 14400);
    float loudest = 0;
    for (float s : samples) loudest = std::max(loudest, std::fabs(s));
    EXPECT_GT(loudest, 0.01f);
    EXPECT_LE(loudest, 1.0f);

    ToolRun dummy = Tool(home, {"play", in.string()},
                         {{"MIRELO_DEVICE_AUDIO", "host"}, {"SDL_AUDIODRIVER", "dummy"}});
    EXPECT_EQ(dummy.outcome.code, 0) << dummy.err;
    EXPECT_EQ(dummy.err, "");

    ToolRun none = Tool(home, {"play", in.string()},
                        {{"MIRELO_DEVICE_AUDIO", "host"}, {"SDL_AUDIODRIVER", "nosuchdriver"}});
    // A missing output is not a failure of play: the exit code stays 0, and the single line on
    // standard error is the only sign.
    EXPECT_EQ(none.outcome.code, 0) << none.err;
    EXPECT_EQ(std::count(none.err.begin(), none.err.end(), '\n'), 1) << none.err;
    EXPECT_NE(none.err.find("no host audio output"), std::string::npos) << none.err;

    // Not asked for by name, the host is still tried, and its absence said.
    ToolRun unchosen = testing_support::RunTool(home, {"play", in.string()},
                                                {{"SDL_AUDIODRIVER", "nosuchdriver"}}, 30000);
    // This run goes past the Tool helper on purpose, because the helper would set the audio
    // variable to null and the host would never be tried.
    EXPECT_EQ(unchosen.outcome.code, 0) << unchosen.err;
    EXPECT_EQ(std::count(unchosen.err.begin(), unchosen.err.end(), '\n'), 1) << unchosen.err;
    EXPECT_NE(unchosen.err.find("the sound goes nowhere"), std::string::npos) << unchosen.err;
}

// Runs the tool with its standard output on a pseudo-terminal, as at a
// shell, and returns what the terminal showed.
std::string OnATerminal(const TempHome& home, const Args& args, unsigned short columns = 80) {
    // O_NOCTTY keeps the test from acquiring the terminal as its own controlling one, and
    // O_CLOEXEC keeps the master side out of the child.
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The text returned here matches nothing the callers look for, so they fail and print it as
    // the reason.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no terminal";
    struct winsize size {};
    size.ws_col = columns;
    size.ws_row = 24;
    // The width is set before the tool starts, so that its first progress line is already cut to
    // size.
    ioctl(master, TIOCSWINSZ, &size);
    std::string environment = "MIRELO_DEVICE_HOME=" + home.Path().string();
    // All the strings are stored before pointers to them are taken, since growing the vector
    // afterwards would invalidate the pointers in argv. The environment holds just the two entries
    // below; nothing of the test's own is inherited.
    std::vector<std::string> store = {MIRELO_DEVICE_TOOL};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv,
        envp = {environment.data(), const_cast<char*>("MIRELO_DEVICE_AUDIO=null"), nullptr};
    for (std::string& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The terminal side is opened in the child alone, as its standard output. The test never holds
    // it open, so reading from the master ends once the tool has exited. Standard error is not
    // redirected and does not appear in the result.
    posix_spawn_file_actions_addopen(&actions, 1, ptsname(master), O_WRONLY, 0);
    pid_t pid = -1;
    posix_spawn(&pid, MIRELO_DEVICE_TOOL, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    std::string shown;
    char chunk[4096];
    // Reading comes before waitpid, because a tool that filled the terminal's buffer would
    // otherwise block and never exit.
    for (ssize_t n; (n = read(master, chunk, sizeof chunk)) > 0;) shown.append(chunk, n);
    waitpid(pid, nullptr, 0);
    close(master);
    return shown;
}

TEST(SoundVerbs, PlayShowsItsProgressAndTheSettingsInWordsOnATerminal) {
    TempHome home;
    // The bass byte 4 must be shown as +4 and the 3D byte as 2. A volume of 0x8000 on both sides
    // is half, so a single figure of -6 dB is expected instead of one for each channel.
    sim::wave::WriteRecord({0, 0, 0, 4, 0, 2, 0, 8, 0});
    sim::wave::WriteVolume(0x80008000);
    std::filesystem::path in = home.Path() / "tone.wav";
    Write(in, Tone(440, 1.2), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::string shown = OnATerminal(home, {"play", in.string()});
    // The tone lasts 1.2 s and times are shown in whole seconds, so its last line reads 0:01 /
    // 0:01. The minus sign is U+2212, not a hyphen.
    EXPECT_NE(
        shown.find("0:01 / 0:01  Bass +4 \u00b7 Treble 0 \u00b7 3D 2 \u00b7 Headphones 0 dB \u00b7 "
                   "Volume \u22126 dB"),
        std::string::npos)
        << shown;
}

// On a narrow terminal the line is cut to fit, so that rewriting it in place
// never scrolls.
TEST(SoundVerbs, PlayKeepsItsProgressWithinANarrowTerminal) {
    TempHome home;
    std::filesystem::path in = home.Path() / "tone.wav";
    // At 0.6 s both the position and the length stay at 0:00, so every progress line starts with
    // the same text, which the last check relies on.
    Write(in, Tone(440, 0.6), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::string shown = OnATerminal(home, {"play", in.string()}, 50);
    std::vector<std::string> lines;
    // Each progress line is a carriage return, the text and then the escape sequence that erases
    // to the end of the row. The loop collects the text between the two.
    for (size_t at = 0; (at = shown.find('\r', at)) != std::string::npos; ++at) {
        if (shown.compare(at, 2, "\r\n") == 0) continue;  // the terminal's own line end
        size_t end = shown.find("\x1b[K", at);
        ASSERT_NE(end, std::string::npos) << shown;
        lines.push_back(shown.substr(at + 1, end - at - 1));
    }
    // At least two lines are needed to show that the progress is rewritten in place and not just
    // printed once.
    ASSERT_GE(lines.size(), 2u) << shown;
    for (const std::string& line : lines) {
        size_t columns = 0;
        // Counts characters rather than bytes: UTF-8 continuation bytes have the form 10xxxxxx and
        // are skipped. The middle dot, C2 B7, therefore counts as one column.
        for (unsigned char c : line) columns += (c & 0xC0) != 0x80;
        // One of the 50 columns stays free, so the cursor never reaches the point where the
        // terminal would wrap to a new row.
        EXPECT_LE(columns, 49u) << line;
        EXPECT_EQ(line.rfind("0:00 / 0:00  Bass", 0), 0u) << line;
    }
}

// Reads to the end of the file, which on a FIFO means until the writer closes it. A file that
// cannot be opened gives an empty result, not an error.
std::string Contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file's frames as libsndfile reads them from bytes in memory.
bool ReadBytes(const std::string& bytes, const std::filesystem::path& scratch, Sound* sound,
               SF_INFO* info = nullptr) {
    // The bytes go through the scratch file, replacing whatever it held. The temporary stream is
    // closed at the end of this statement, so the file is complete when Read opens it.
    std::ofstream(scratch, std::ios::binary) << bytes;
    return Read(scratch, sound, info);
}

// Where render may be told to write, and what it must do there.
TEST(SoundVerbs, RenderWritesEachKindOfTargetAsItShould) {
    // Each case gets a new folder that holds only in.wav, and runs its own check on it. What they
    // share is that render writes into the target that was named, whatever kind it is, and leaves
    // that target's kind, mode and links alone.
    TempHome home;
    const std::filesystem::path folder = home.Path() / "files";
    const std::string kFlat = "000102000000000800";
    // 4800 frames at 4 bytes are 19200 bytes, well below the 64 KB that a Linux pipe holds by
    // default.
    const Sound tone = Tone(440, 0.1, 2, 48000, 0.5);  // 19 KB of 16-bit: fits a pipe
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& in)> check;
    };
    auto render = [&](const std::filesystem::path& in, const std::string& out,
                      const std::string& record = "000102000000000800") {
        return Tool(home, {"render", in.string(), out, record, "ffffffff"});
    };
    const Case cases[] = {
        {"a device node",
         [&](const std::filesystem::path& in) {
             std::filesystem::path node = folder / "null";
             // Device 1, 3 is the null device on Linux. Creating a node needs privileges that many
             // test environments lack, so a refusal skips the case instead of failing it.
             if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
                 std::printf("no device nodes here (%s): not tried\n", std::strerror(errno));
                 return;
             }
             ToolRun run = render(in, node.string());
             EXPECT_EQ(run.outcome.code, 0) << run.err;
             struct stat file {};
             ASSERT_EQ(stat(node.c_str(), &file), 0);
             // A tool that renamed a finished file over its target would turn the node into a
             // regular file.
             EXPECT_TRUE(S_ISCHR(file.st_mode)) << "replaced by a regular file";
         }},
        {"a FIFO with a reader",
         [&](const std::filesystem::path& in) {
             std::filesystem::path fifo = folder / "pipe";
             ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
             std::string got;
             // The reader needs its own thread and has to exist before the render, because opening
             // a FIFO waits until the other end is opened as well.
             std::thread reader([&] { got = Contents(fifo); });
             ToolRun run = render(in, fifo.string());
             reader.join();
             EXPECT_EQ(run.outcome.code, 0) << run.err;
             EXPECT_TRUE(std::filesystem::is_fifo(fifo));
             Sound sound;
             ASSERT_TRUE(ReadBytes(got, folder / "got.wav", &sound));
             EXPECT_EQ(sound.Frames(), tone.Frames());
         }},
        {"standard output",
         [&](const std::filesystem::path& in) {
             ToolRun run = render(in, "-");
             EXPECT_EQ(run.outcome.code, 0) << run.err;
             // The sound itself occupies standard output, so any message would have to go to
             // standard error, and a successful render has none.
             EXPECT_EQ(run.err, "");
             Sound sound;
             ASSERT_TRUE(ReadBytes(run.out, folder / "got.wav", &sound));
             ASSERT_EQ(sound.Frames(), tone.Frames());
             // Index 100 is the left sample of frame 50. One step of 16 bits is allowed, because
             // the tone was rounded when the input was written.
             EXPECT_NEAR(sound.samples[100], tone.samples[100], 1.0 / 32768);
             // And from standard input, "-" too: the same sound.
             int fd = open(in.c_str(), O_RDONLY | O_CLOEXEC);
             Child piped(MIRELO_DEVICE_TOOL, {"render", "-", "-", kFlat, "ffffffff"},
                         {{"MIRELO_DEVICE_HOME", home.Path().string()}}, fd);
             close(fd);
             EXPECT_EQ(piped.Wait(10000).code, 0) << piped.Err();
             // The whole output is compared byte for byte, header included, so reading from a
             // stream must not change anything.
             EXPECT_EQ(piped.Out(), run.out);
         }},
        {"the input, by three names",
         [&](const std::filesystem::path& in) {
             // The original path, a hard link and a symbolic link all lead to the same file, so
             // comparing path names would miss two of them. The settings used here are not flat,
             // so a write that did happen would change the contents.
             const std::string before = Contents(in);
             std::filesystem::create_hard_link(in, folder / "hard.wav");
             std::filesystem::create_symlink(in, folder / "soft.wav");
             for (const std::filesystem::path& name :
                  {in, folder / "hard.wav", folder / "soft.wav"}) {
                 ToolRun run = render(in, name.string(), "0001020c0c0008080a");
                 EXPECT_EQ(run.outcome.code, 1) << name;
                 EXPECT_EQ(run.err, "mirelo-device: " + name.string() +
                                        ": is the input file; nothing written\n");
                 EXPECT_EQ(Contents(in), before) << name;
             }
         }},
        {"an existing file with a mode, another name and a symbolic link",
         [&](const std::filesystem::path& in) {
             std::filesystem::path out = folder / "out.wav", alias = folder / "alias.wav",
                                   link = folder / "link.wav";
             std::ofstream(out) << "old";
             chmod(out.c_str(), 0640);
             std::filesystem::create_hard_link(out, alias);
             // The link's target is relative, so it is resolved from the link's own folder and not
             // from the directory the tool runs in.
             std::filesystem::create_symlink("out.wav", link);
             ToolRun run = render(in, link.string());
             EXPECT_EQ(run.outcome.code, 0) << run.err;
             EXPECT_TRUE(std::filesystem::is_symlink(link));
             struct stat file {};
             ASSERT_EQ(stat(out.c_str(), &file), 0);
             EXPECT_EQ(file.st_mode & 07777, 0640u);
             // Two links mean that the same file was written and not replaced. The second name,
             // alias, must therefore show the new sound.
             EXPECT_EQ(file.st_nlink, 2u);
             Sound sound;
             ASSERT_TRUE(Read(alias, &sound));
             EXPECT_EQ(sound.Frames(), tone.Frames());
         }},
        {"a file this user may not write",
         [&](const std::filesystem::path& in) {
             if (geteuid() == 0) return;  // root may write any file, as with cp
             std::filesystem::path out = folder / "kept.wav";
             std::ofstream(out) << "kept";
             // Without write permission on the file, a replacement through the writable folder
             // would still be possible; the render must refuse instead and keep the old contents.
             chmod(out.c_str(), 0444);
             ToolRun run = render(in, out.string());
             EXPECT_EQ(run.outcome.code, 1);
             EXPECT_EQ(run.err, "mirelo-device: " + out.string() +
                                    ": cannot be written (Permission denied)\n");
             EXPECT_EQ(Contents(out), "kept");
         }},
        {"each format its name says",
         [&](const std::filesystem::path& in) {
             // Each format is recognised by a marker at a fixed place. WAVE follows the 8 bytes of
             // RIFF and size. In an Ogg file the first page header takes 28 bytes: OpusHead comes
             // right after it, and vorbis one byte later, behind the packet type. The upper-case
             // MP3 name shows that the case of the extension does not matter.
             const struct {
                 const char* name;
                 size_t at;
                 std::string magic;
             } kFormats[] =
                 {
                     {"out.wav", 8, "WAVE"},    {"out.flac", 0, "fLaC"},
                     {"out.ogg", 29, "vorbis"}, {"out.opus", 28, "OpusHead"},
                     {"OUT.MP3", 0, ""},  // an MPEG frame: the sync word, checked below
                 };
             for (const auto& f : kFormats) {
                 std::filesystem::path out = folder / f.name;
                 ToolRun run = render(in, out.string());
                 ASSERT_EQ(run.outcome.code, 0) << f.name << ": " << run.err;
                 std::string bytes = Contents(out);
                 ASSERT_GT(bytes.size(), 64u) << f.name;
                 if (f.magic.empty()) {
                     // An ID3 tag may come before the first MPEG frame. Its size is stored in four
                     // bytes of seven bits each and leaves out the 10-byte tag header: bytes 0, 0,
                     // 2, 1 mean 2 * 128 + 1 = 257, which puts the frame at 267.
                     size_t frame = bytes.rfind("ID3", 0) == 0
                                        ? 10 + ((bytes[6] & 0x7F) << 21 | (bytes[7] & 0x7F) << 14 |
                                                (bytes[8] & 0x7F) << 7 | (bytes[9] & 0x7F))
                                        : 0;
                     ASSERT_LT(frame + 1, bytes.size());
                     EXPECT_EQ(static_cast<unsigned char>(bytes[frame]), 0xFF) << f.name;
                     // The sync word is eleven set bits: all of the first byte and the top three
                     // of the second.
                     EXPECT_EQ(static_cast<unsigned char>(bytes[frame + 1]) & 0xE0, 0xE0);
                 } else {
                     EXPECT_EQ(bytes.substr(f.at, f.magic.size()), f.magic) << f.name;
                 }
                 Sound sound;
                 EXPECT_TRUE(Read(out, &sound)) << f.name;
             }
             ToolRun unknown = render(in, (folder / "out.aiff").string());
             // An extension that names no known format is a usage error, code 2, and is refused
             // before any file is created.
             EXPECT_EQ(unknown.outcome.code, 2);
             EXPECT_NE(unknown.err.find(".wav, .flac, .ogg, .opus, .mp3"), std::string::npos)
                 << unknown.err;
             EXPECT_FALSE(std::filesystem::exists(folder / "out.aiff"));
         }},
        {"a render that clips",
         [&](const std::filesystem::path& in) {
             // Bass and treble +18 dB on a tone at half scale clip; at a
             // quarter of the volume the same settings do not, and show
             // the peak the clipped render cut.
             const std::string loud = "0001020c0c00080800";
             std::filesystem::path in32 = folder / "in32.wav", out = folder / "clipped.wav",
                                   quiet = folder / "quiet.wav";
             // At a level of 0.3, a gain above about 3.3 takes the tone past full scale. The input
             // is float, so the output is too, and clipped samples are exactly 1 or -1 and can be
             // counted.
             Write(in32, Tone(10000, 0.2, 2, 48000, 0.3), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
             ToolRun run = render(in32, out.string(), loud);
             EXPECT_EQ(run.outcome.code, 0) << run.err;
             EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
             ASSERT_EQ(run.outcome.code,
                       Tool(home, {"render", in32.string(), quiet.string(), loud, "40004000"})
                           .outcome.code);
             Sound clipped, unclipped;
             ASSERT_TRUE(Read(out, &clipped));
             ASSERT_TRUE(Read(quiet, &unclipped));
             // Both channels are counted, since the message gives its number in samples, not
             // frames.
             long long atFullScale = std::count_if(clipped.samples.begin(), clipped.samples.end(),
                                                   [](float v) { return std::fabs(v) == 1.0f; });
             float peak = 0;
             for (float v : unclipped.samples) peak = std::max(peak, std::fabs(v));
             // Undoes the volume of 0x4000: the factor is 65535 / 16384, just under 4, so a peak
             // of 0.5 in the quiet render stands for about 2 at full volume.
             peak *= 65535.0f / 0x4000;
             EXPECT_GT(atFullScale, 1000);
             const std::string said = "mirelo-device: " + out.string() + ": clipped ";
             ASSERT_EQ(run.err.rfind(said, 0), 0u) << run.err;
             long long count = 0;
             float reported = 0;
             ASSERT_EQ(std::sscanf(run.err.c_str() + said.size(), "%lld samples, peak %f", &count,
                                   &reported),
                       2)
                 << run.err;
             EXPECT_EQ(count, atFullScale);
             EXPECT_NEAR(reported, peak, 0.006);
             (void)in;
         }},
        {"an input cut short",
         [&](const std::filesystem::path& in) {
             std::filesystem::path cut = folder / "cut.wav";
             // Keeps the 44-byte header, 1000 frames of 4 bytes and half a frame more. The header
             // still counts 4800 frames. The 2 stray bytes must be dropped, and 1000 / 48000 s is
             // the 0.02 s in the message.
             std::ofstream(cut, std::ios::binary) << Contents(in).substr(0, 44 + 4 * 1000 + 2);
             ToolRun file = render(cut, (folder / "out.wav").string());
             EXPECT_EQ(file.outcome.code, 0) << file.err;
             EXPECT_EQ(file.err, "mirelo-device: " + cut.string() +
                                     ": is cut short; rendered the 0.02 s it holds\n");
             ToolRun stream = render(cut, "-");
             EXPECT_EQ(stream.outcome.code, 0) << stream.err;
             Sound fromFile, fromStream;
             ASSERT_TRUE(Read(folder / "out.wav", &fromFile));
             ASSERT_TRUE(ReadBytes(stream.out, folder / "got.wav", &fromStream));
             EXPECT_EQ(fromFile.Frames(), 1000u);
             // Written to standard output, the cut input must give the same samples as written to
             // a file.
             EXPECT_EQ(fromStream.samples, fromFile.samples);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is emptied so that links, nodes and modes from one case cannot affect the
        // next.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::filesystem::path in = folder / "in.wav";
        Write(in, tone, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        c.check(in);
    }
}

// Whether the process holds a file of `folder` that has no name: the
// render's output on its way.
bool HoldsAnUnnamedFileIn(pid_t pid, const std::filesystem::path& folder) {
    // Linux marks a descriptor whose file has no name with "(deleted)" after the path. The error
    // code is passed because the process or one of its descriptors may disappear during the scan,
    // and that then counts as not found.
    std::error_code ec;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        if (target.rfind(folder.string() + "/", 0) == 0 &&
            target.find("(deleted)") != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> NamesIn(const std::filesystem::path& folder) {
    std::vector<std::string> list;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        list.push_back(e.path().filename().string());
    }
    std::sort(list.begin(), list.end());
    return list;
}

// Stopped half way, by Ctrl+C or a kill, a render leaves its folder as it
// was: the old OUT whole, and no file of its own. IN is a long silence that
// takes no room on the disk (a file with a hole), so that the render is
// still on its way when it is stopped.
TEST(SoundVerbs, AStoppedRenderLeavesItsFolderAsItWas) {
    TempHome home;
    std::filesystem::path folder = home.Path() / "files", in = home.Path() / "long.wav";
    // A tone of 0 s writes only the 44-byte header, and its size fields are then overwritten
    // below.
    Write(in, Tone(440, 0.0), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // 400 MB of 16-bit stereo is 104857600 frames, more than 36 minutes at 48 kHz.
    constexpr uint32_t kDataBytes = 400u << 20;
    {
        int fd = open(in.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // The RIFF size at offset 4 covers everything after its own first 8 bytes, hence 36 more
        // than the data. The size of the data itself is at offset 40. Both are written in the
        // machine's byte order, which must be little-endian to suit WAV.
        const uint32_t riff = 36 + kDataBytes;
        ASSERT_EQ(pwrite(fd, &riff, 4, 4), 4);
        ASSERT_EQ(pwrite(fd, &kDataBytes, 4, 40), 4);
        // Extending the file adds a hole that reads as zeros, which is the silence.
        ASSERT_EQ(ftruncate(fd, 44 + off_t{kDataBytes}), 0);
        close(fd);
    }
    for (int signal : {SIGINT, SIGKILL}) {
        SCOPED_TRACE(signal);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::filesystem::path out = folder / "out.wav";
        std::ofstream(out) << "the old sound";
        Child render(MIRELO_DEVICE_TOOL,
                     {"render", in.string(), out.string(), "000102050403060500", "ffffffff"},
                     {{"MIRELO_DEVICE_HOME", home.Path().string()}});
        // The signal is sent only once the unnamed output is open, so that the render is caught in
        // the middle of its work and not before it began.
        ASSERT_TRUE(
            testing_support::WaitUntil([&] { return HoldsAnUnnamedFileIn(render.Pid(), folder); }));
        ::kill(render.Pid(), signal);
        testing_support::Outcome outcome = render.Wait(5000);
        // A killed process can neither report nor choose an exit code, so these checks are for
        // Ctrl+C alone. The folder is checked after both: an unnamed file disappears with the
        // process that held it, even after SIGKILL.
        if (signal == SIGINT) {
            EXPECT_TRUE(outcome.exited);
            EXPECT_EQ(outcome.code, 130);
            EXPECT_EQ(render.Err(),
                      "mirelo-device: " + out.string() + ": interrupted; nothing written\n");
        }
        EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"out.wav"}));
        EXPECT_EQ(Contents(out), "the old sound");
    }
}

}  // namespace
