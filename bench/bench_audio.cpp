// The codec's sound: the block processor against real time, its speed on
// the silence after a loud passage against its speed on the passage, and a
// whole render of a file against sox doing the same shelving.
#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/processor.h"
#include "core/device.h"
#include "ratio.h"

extern char** environ;

namespace {

constexpr int kRate = 48000;
constexpr size_t kSecond = kRate;
std::filesystem::path g_folder;

std::vector<float> Noise(size_t frames, float level) {
    std::vector<float> samples(2 * frames);
    uint32_t x = 2463534242u;
    for (float& s : samples) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s = level * (static_cast<float>(x) / 2147483648.0f - 1);
    }
    return samples;
}

// Bass +15 dB, treble +12 dB, no 3D, headphones at 0 dB, full volume: the
// settings the sox comparison uses too.
sim::wave::State Loud(void*) {
    sim::wave::State state;
    state.record = {0x00, 0x01, 0x02, 0x0a, 0x08, 0x00, 0x06, 0x08, 0x00};
    state.volume = 0xFFFFFFFF;
    return state;
}

// One second of loud noise a iteration, the state read from the device's
// driver at every block as when playing.
void BM_ProcessNoise(benchmark::State& state) {
    sim::wave::WriteRecord(Loud(nullptr).record);
    sim::audio::Processor processor(kRate);
    const std::vector<float> noise = Noise(kSecond, 0.5f);
    std::vector<float> buffer(noise.size());
    for (auto _ : state) {
        state.PauseTiming();
        buffer = noise;
        state.ResumeTiming();
        processor.Process(buffer.data(), kSecond);
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_ProcessNoise)->Unit(benchmark::kMillisecond);

// The second second of silence after a burst of loud noise: by then the
// filters' tails have decayed into the range of denormal numbers, where
// they stay (without flushing, this runs 3.5 times slower than noise).
void BM_ProcessSilenceAfterNoise(benchmark::State& state) {
    sim::wave::WriteRecord(Loud(nullptr).record);
    sim::audio::Processor processor(kRate);
    const std::vector<float> noise = Noise(kSecond / 10, 1.0f);
    std::vector<float> burst(noise.size());
    std::vector<float> silence(2 * kSecond);
    for (auto _ : state) {
        state.PauseTiming();
        burst = noise;
        processor.Process(burst.data(), kSecond / 10);
        std::fill(silence.begin(), silence.end(), 0.0f);
        processor.Process(silence.data(), kSecond);
        std::fill(silence.begin(), silence.end(), 0.0f);
        state.ResumeTiming();
        processor.Process(silence.data(), kSecond);
        benchmark::DoNotOptimize(silence.data());
    }
}
BENCHMARK(BM_ProcessSilenceAfterNoise)->Unit(benchmark::kMillisecond);

int Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Command(benchmark::State& state, const std::vector<std::string>& args) {
    for (auto _ : state) {
        if (Run(args) != 0) {
            state.SkipWithError(("failed: " + args[0]).c_str());
            break;
        }
    }
}

std::string InFile() {
    return (g_folder / "noise.wav").string();
}

void BM_RenderTwoMinutes(benchmark::State& state) {
    Command(state, {MIRELO_DEVICE_TOOL, "render", InFile(), (g_folder / "rendered.wav").string(),
                    "0001020a0800060800", "ffffffff"});
}
BENCHMARK(BM_RenderTwoMinutes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SoxTwoMinutes(benchmark::State& state) {
    Command(state, {"sox", InFile(), (g_folder / "sox.wav").string(), "vol", "1.0", "bass", "+15",
                    "250", "treble", "+12", "4000"});
}
BENCHMARK(BM_SoxTwoMinutes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two minutes of 16-bit stereo noise at 44.1 kHz.
void WriteNoiseFile() {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(InFile().c_str(), SFM_WRITE, &info);
    std::vector<float> second = Noise(44100, 0.5f);
    for (int i = 0; i < 120; ++i) sf_writef_float(file, second.data(), 44100);
    sf_close(file);
}

}  // namespace

int main(int argc, char** argv) {
    char pattern[] = "/tmp/mirelo-bench-XXXXXX";
    g_folder = mkdtemp(pattern);
    sim::device::Config config;
    config.home = g_folder / "home";
    sim::device::SetForTesting(config);
    setenv("MIRELO_DEVICE_HOME", config.home.c_str(), 1);  // for the tool, too
    WriteNoiseFile();
    int rc = bench::RunWithRatios(
        argc, argv,
        {{"BM_ProcessSilenceAfterNoise", "BM_ProcessNoise",
          "codec on silence after loud noise / on the noise", 1.2},
         {"BM_RenderTwoMinutes", "BM_SoxTwoMinutes",
          "render of 2 min of 16-bit stereo / sox with the same shelves", 0.2}},
        {{"BM_ProcessNoise", 1.0, "codec processor, stereo at 48 kHz", 3000}});
    std::filesystem::remove_all(g_folder);
    return rc;
}
