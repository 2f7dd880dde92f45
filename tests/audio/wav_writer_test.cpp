// The WAV files render writes itself: every sample format, with the header
// a stream gets and the one a file gets, read back by libsndfile; and the
// 64-bit sizes a long file's header grows into without changing its size.
#include "audio/wav_writer.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "sound_format.h"
#include "tests/control/child_process.h"

namespace {

using sim::audio::PackSamples;
using sim::audio::WavHeader;

uint64_t Little(const std::string& bytes, size_t at, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

TEST(WavWriter, EverySampleFormatReadsBackAsWritten) {
    testing_support::TempHome home;
    // Full scale both ways, silence, and values between the steps.
    std::vector<float> samples;
    for (int i = 0; i <= 400; ++i) samples.push_back(-1.0f + static_cast<float>(i) / 200);
    samples.push_back(0.3333333f);
    samples.push_back(-0.0001f);
    samples.push_back(0.5f);
    const struct {
        int subtype;
        double step;  // the largest error a rounding to the format may make
    } kFormats[] = {
        {SF_FORMAT_PCM_U8, 1.0 / 256},
        {SF_FORMAT_PCM_16, 1.0 / 65536},
        {SF_FORMAT_PCM_24, 1.0 / (1 << 24)},
        {SF_FORMAT_PCM_32, 1e-7},
        {SF_FORMAT_FLOAT, 0},
        {SF_FORMAT_DOUBLE, 0},
    };
    const long long frames = static_cast<long long>(samples.size() / 2);
    for (const auto& f : kFormats) {
        for (bool growable : {false, true}) {
            SCOPED_TRACE(::testing::Message() << std::hex << f.subtype << " growable " << growable);
            std::string bytes =
                WavHeader(44100, 2, mirelo_device::WavSamplesOf(f.subtype), frames, growable);
            PackSamples(mirelo_device::WavSamplesOf(f.subtype), samples.data(), samples.size(),
                        &bytes);
            const std::filesystem::path file = home.Path() / "out.wav";
            std::ofstream(file, std::ios::binary) << bytes;
            SF_INFO info{};
            SNDFILE* in = sf_open(file.c_str(), SFM_READ, &info);
            ASSERT_NE(in, nullptr) << sf_strerror(nullptr);
            EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, f.subtype);
            EXPECT_EQ(info.samplerate, 44100);
            ASSERT_EQ(info.frames, frames);
            std::vector<double> back(samples.size());
            ASSERT_EQ(sf_readf_double(in, back.data(), frames), frames);
            sf_close(in);
            for (size_t i = 0; i < samples.size(); ++i) {
                // 1.0 itself is one step past the largest whole number.
                double want = samples[i];
                double slack = f.step + (want >= 1.0 ? 2 * f.step : 0);
                ASSERT_NEAR(back[i], want, slack) << "sample " << i;
            }
        }
    }
}

TEST(WavWriter, ALongFileTakesSixtyFourBitSizesInTheSameHeaderSize) {
    const long long kFrames = 1'200'000'000;  // 4.8 GB even of 16-bit stereo
    for (int subtype : {SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_FLOAT}) {
        SCOPED_TRACE(subtype);
        const std::string growing =
            WavHeader(48000, 2, mirelo_device::WavSamplesOf(subtype), -1, true);
        const std::string grown =
            WavHeader(48000, 2, mirelo_device::WavSamplesOf(subtype), kFrames, true);
        const std::string known =
            WavHeader(48000, 2, mirelo_device::WavSamplesOf(subtype), kFrames, false);
        EXPECT_EQ(growing.substr(0, 4), "RIFF");
        EXPECT_EQ(growing.substr(12, 4), "JUNK");
        EXPECT_EQ(grown.size(), growing.size());
        EXPECT_EQ(grown, known);
        ASSERT_EQ(grown.substr(0, 4), "RF64");
        EXPECT_EQ(grown.substr(12, 4), "ds64");
        const uint64_t data = static_cast<uint64_t>(kFrames) * 2 *
                              static_cast<uint64_t>(mirelo_device::WavSampleBytes(subtype));
        EXPECT_EQ(Little(grown, 20, 8), grown.size() - 8 + data);  // the RIFF size
        EXPECT_EQ(Little(grown, 28, 8), data);
        EXPECT_EQ(Little(grown, 36, 8), static_cast<uint64_t>(kFrames));
        EXPECT_EQ(grown.substr(grown.size() - 8), std::string("data\xff\xff\xff\xff", 8));
    }
}

}  // namespace
