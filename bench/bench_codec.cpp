// One write of the codec record to the simulated wave driver, against the
// host's own smallest device round trip: open, ioctl and close of /dev/null;
// the same settings again (as a slider held still sends them), and a bass
// that changes with every write (as a drag sends it), which takes the
// writers' lock: a few microseconds against a stylus move every 10 ms or
// so, shown for its time alone.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

#include "codec/codec.h"
#include "core/device.h"
#include "ratio.h"

namespace {

void BM_ApplyCodecSettings(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ApplyCodecSettings());
}
BENCHMARK(BM_ApplyCodecSettings);

void BM_ApplyChangedCodecSettings(benchmark::State& state) {
    for (auto _ : state) {
        CodecSettings[3] = CodecSettings[3] == 2 ? 3 : 2;
        benchmark::DoNotOptimize(ApplyCodecSettings());
    }
}
BENCHMARK(BM_ApplyChangedCodecSettings);

void BM_DevNullRoundTrip(benchmark::State& state) {
    for (auto _ : state) {
        int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
        int on = 1;
        benchmark::DoNotOptimize(ioctl(fd, FIONBIO, &on));
        close(fd);
    }
}
BENCHMARK(BM_DevNullRoundTrip);

}  // namespace

int main(int argc, char** argv) {
    char pattern[] = "/tmp/mirelo-bench-XXXXXX";
    std::filesystem::path home = mkdtemp(pattern);
    sim::device::Config config;
    config.home = home;
    sim::device::SetForTesting(config);
    ReadCodecSettings();
    int rc = bench::RunWithRatios(argc, argv,
                                  {{"BM_ApplyCodecSettings", "BM_DevNullRoundTrip",
                                    "ApplyCodecSettings / open+ioctl+close of /dev/null", 1.0}});
    std::filesystem::remove_all(home);
    return rc;
}
