// The codec record and the master volume against the simulated wave driver.
#include "codec/codec.h"
#include "app_test_support.h"
#include "panel/sliders.h"

namespace {

using apptest::AppTest;
using apptest::DeviceRecord;
using apptest::ProgramRecord;
using sim::wave::Fault;
using Record = std::array<uint8_t, 9>;

// All nine bytes differ, so a misplaced one shows. Bytes 3, 4, 5 and 7 are the panel's; 0xFF in
// byte 7 is -1 as a signed value.
const Record Sample = {0xA0, 0xA1, 0xA2, 0x03, 0x04, 0x05, 0xA6, 0xFF, 0xA8};

class CodecControl : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        sim::wave::WriteRecord(Sample);
        // The halves differ, which tells the channels apart: left is the low word 0x5678, right
        // the high word 0x1234.
        sim::wave::WriteVolume(0x12345678);
        // Cleared last, so that the tests count only the program's own calls.
        sim::wave::ProcessCounters() = {};
    }
    static sim::wave::Counters& Counters() { return sim::wave::ProcessCounters(); }
};

TEST_F(CodecControl, ReadTakesTheRecordAndTheLeftChannel) {
    EXPECT_TRUE(ReadCodecSettings());
    EXPECT_EQ(ProgramRecord(), Sample);
    EXPECT_EQ(MasterVolume, 0x5678u);
    EXPECT_EQ(Counters().opens, 1);
    EXPECT_EQ(Counters().reads, 1);
    EXPECT_EQ(Counters().closes, 1);
}

// Only the left channel is kept, so applying 0x8000 sends it to both halves and the silent right
// channel is lost.
TEST_F(CodecControl, HalfLeftAndSilentRightBecomesHalfOnBoth) {
    sim::wave::WriteVolume(0x00008000);
    ASSERT_TRUE(ReadCodecSettings());
    EXPECT_EQ(MasterVolume, 0x8000u);
    ASSERT_TRUE(ApplyCodecSettings());
    EXPECT_EQ(sim::wave::ReadState().volume, 0x80008000u);
}

TEST_F(CodecControl, WithoutADriverNothingMoves) {
    sim::wave::SetFault(Fault::Absent);
    EXPECT_FALSE(ReadCodecSettings());
    EXPECT_FALSE(ApplyCodecSettings());
    EXPECT_EQ(ProgramRecord(), Record{});
    EXPECT_EQ(MasterVolume, 0u);
    // Counts cannot cancel out, so a sum of 0 means none of these calls happened. An open that
    // failed must not be followed by a close.
    EXPECT_EQ(Counters().reads + Counters().writes + Counters().closes + Counters().volumeSets, 0);
    EXPECT_EQ(sim::wave::ReadState().volume, 0x12345678u);

    // Even a layout made without a driver must leave all five knobs at offset 0.
    LayoutSliders();
    EXPECT_EQ(apptest::KnobOffsets(), (std::array<int, 5>{}));
}

TEST_F(CodecControl, RefusedReadClosesAndKeepsTheVolume) {
    // An arbitrary value that differs from the device's 0x5678, so an overwrite would be noticed.
    MasterVolume = 1234;
    sim::wave::SetFault(Fault::RefuseRead);
    EXPECT_FALSE(ReadCodecSettings());
    EXPECT_EQ(MasterVolume, 1234u);
    EXPECT_EQ(Counters().opens, 1);
    EXPECT_EQ(Counters().closes, 1);
}

TEST_F(CodecControl, RefusedWriteClosesAndLeavesTheDeviceVolume) {
    ASSERT_TRUE(ReadCodecSettings());
    // Drops the counts of the read above; the one close expected below belongs to the refused
    // write.
    Counters() = {};
    // Had the volume been set after the refusal, the device would hold 0x40004000 instead of its
    // old value.
    MasterVolume = 0x4000;
    sim::wave::SetFault(Fault::RefuseWrite);
    EXPECT_FALSE(ApplyCodecSettings());
    EXPECT_EQ(sim::wave::ReadState().volume, 0x12345678u);
    EXPECT_EQ(DeviceRecord(), Sample);
    EXPECT_EQ(Counters().closes, 1);
    EXPECT_EQ(Counters().volumeSets, 0);
}

// Bytes 0, 1, 2, 6 and 8 are the driver's: every write gives them back.
TEST_F(CodecControl, WritesCarryTheDriversOwnBytes) {
    ASSERT_TRUE(ReadCodecSettings());
    // Zero, a positive and a negative value, since a sign spilling out of its byte could damage a
    // neighbour.
    for (int value : {0, 8, -3}) {
        SetSliderValue(4, value);
        SetSliderValue(1, value + 1);
        ASSERT_TRUE(ApplyCodecSettings());
        Record written = DeviceRecord();
        EXPECT_EQ(written, ProgramRecord());
        // The comparison above would also pass if both copies had lost a driver byte, so these are
        // checked against Sample.
        for (int carried : {0, 1, 2, 6, 8}) EXPECT_EQ(written[carried], Sample[carried]);
    }
}

TEST_F(CodecControl, EveryApplyIsOneOpenWriteCloseAndOneVolumeSet) {
    // With the record already read, no apply has to fetch it, hence the 0 reads below.
    ASSERT_TRUE(ReadCodecSettings());
    Counters() = {};
    for (int n = 0; n < 10; ++n) ApplyCodecSettings();
    EXPECT_EQ(Counters().opens, 10);
    EXPECT_EQ(Counters().writes, 10);
    EXPECT_EQ(Counters().closes, 10);
    EXPECT_EQ(Counters().volumeSets, 10);
    EXPECT_EQ(Counters().reads, 0);
}

// A driver missing at the start and back before the first write: that write
// fetches the driver's own bytes first, once, and sends the panel's values
// with them. While the driver's bytes cannot be read, nothing is written.
TEST_F(CodecControl, AWriteBeforeAnyReadFetchesTheDriversOwnBytes) {
    struct Case {
        const char* what;
        Fault atStart;
        Fault atWrite;
        bool written;
    };
    const Case cases[] = {
        {"absent at the start, back for the write", Fault::Absent, Fault::None, true},
        {"read refused at the start, back for the write", Fault::RefuseRead, Fault::None, true},
        {"absent throughout", Fault::Absent, Fault::Absent, false},
        {"reads refused, writes taken", Fault::Absent, Fault::RefuseRead, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case must begin with a record that was never read, or the fetch under test would
        // not take place.
        apptest::ResetApplicationState();
        sim::wave::SetFault(Fault::None);
        // An earlier case may have changed the device's record. It is restored while no fault is
        // set, before the case's own fault begins.
        sim::wave::WriteRecord(Sample);
        sim::wave::SetFault(c.atStart);
        EXPECT_FALSE(ReadCodecSettings());
        sim::wave::SetFault(c.atWrite);
        SetSliderValue(4, 7);
        SetSliderValue(2, -2);
        Counters() = {};

        EXPECT_EQ(ApplyCodecSettings(), c.written);
        sim::wave::SetFault(Fault::None);
        if (!c.written) {
            EXPECT_EQ(DeviceRecord(), Sample);
            EXPECT_EQ(Counters().writes + Counters().volumeSets, 0);
            continue;
        }
        // Slider 4 puts 7 in byte 3 and slider 2 puts -2, stored as 0xFE, in byte 5. Bytes 4 and 7
        // are the panel's untouched zeros, not Sample's 0x04 and 0xFF; the other five come from
        // the driver.
        const Record sent = {0xA0, 0xA1, 0xA2, 0x07, 0x00, 0xFE, 0xA6, 0x00, 0xA8};
        EXPECT_EQ(DeviceRecord(), sent);
        EXPECT_EQ(ProgramRecord(), sent);
        EXPECT_EQ(Counters().reads, 1);
        // One open serves the fetch and one the write, each with its own close.
        EXPECT_EQ(Counters().opens, 2);
        EXPECT_EQ(Counters().closes, 2);

        ASSERT_TRUE(ApplyCodecSettings());
        EXPECT_EQ(Counters().reads, 1) << "the driver's bytes are fetched once";
        // Counted since the case cleared the counters: the first apply's write and this one.
        EXPECT_EQ(Counters().writes, 2);
    }
}

}  // namespace
