// The wave driver "WAV1:" and the wave-out volume, as the program drives them
// and as other processes of the device and mirelo-device see them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "core/text.h"
#include "devices/wave_state.h"
#include "kernel/handles.h"
#include "sim/ce_api.h"
#include "tests/registry/scratch_device.h"

namespace {

namespace fs = std::filesystem;
using sim::wave::Fault;
using sim::wave::Record;

// The two request codes the driver answers. Codes close to them, such as 0x1D2008 and 0x1C2004,
// are used further down to show that nothing else is accepted.
constexpr DWORD kRead = 0x1D2004;
constexpr DWORD kWrite = 0x1D2000;

// Gives INVALID_HANDLE_VALUE when the open is refused; otherwise the caller has to close the
// handle. Passing nullptr is not the same as leaving the name out: it reaches CreateFileW as a
// null name.
HANDLE OpenDriver(const wchar_t* name = L"WAV1:") {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

// The program's two operations: one request between an open and a close, the
// volume only after the request went through.
bool ReadCodec(Record* record, uint32_t* volume) {
    HANDLE driver = OpenDriver();
    if (driver == INVALID_HANDLE_VALUE) return false;
    DWORD returned = 0;
    // The length has to be exactly 9: the malformed-request test expects 8 and 10 to fail.
    BOOL ok = DeviceIoControl(driver, kRead, nullptr, 0, record->data(), 9, &returned, nullptr);
    // Closed before the result is looked at, so a refused request leaves no handle open. The
    // counter test depends on this order.
    CloseHandle(driver);
    // After a refused request the caller's volume keeps its old value. The null device stands for
    // wave-out device zero. The result is not checked, so the return value speaks for the driver
    // request alone.
    if (ok) waveOutGetVolume(nullptr, reinterpret_cast<LPDWORD>(volume));
    return ok;
}

bool ApplyCodec(Record record, uint32_t volume) {
    HANDLE driver = OpenDriver();
    if (driver == INVALID_HANDLE_VALUE) return false;
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(driver, kWrite, record.data(), 9, nullptr, 0, &returned, nullptr);
    CloseHandle(driver);
    // A refused write must not change the volume either; the counter test sees volumeSets stay at
    // 10 when RefuseWrite is set.
    if (ok) waveOutSetVolume(nullptr, volume);
    return ok;
}

// A file that cannot be opened gives the same empty string as an empty file, so callers that need
// content must check the size.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// GoogleTest builds a new fixture for each test, so every test here starts with a scratch device
// of its own and none sees the state another one stored.
class WaveTest : public ::testing::Test {
  protected:
    scratch::Device device;
};

TEST_F(WaveTest, ANewDeviceStartsWithAPlausibleRecordAndFullVolume) {
    Record record{};
    uint32_t volume = 0;
    ASSERT_TRUE(ReadCodec(&record, &volume));
    EXPECT_EQ(record, sim::wave::kFactoryRecord);
    // The record was zeroed before the read, so this shows that the request filled it in, whatever
    // the factory values are.
    EXPECT_NE(record, Record{});
    EXPECT_EQ(record[3], 5);  // Bass
    EXPECT_EQ(record[4], 4);  // Treble
    EXPECT_EQ(record[5], 3);  // 3D
    EXPECT_EQ(record[7], 5);  // headphones
    EXPECT_EQ(volume, 0xFFFFFFFFu);
    EXPECT_EQ(sim::wave::ReadState().fault, Fault::None);
    EXPECT_TRUE(fs::exists(sim::wave::StateFile()));
}

TEST_F(WaveTest, RecordAndVolumeOutliveTheProcessAndAreSharedWithOthers) {
    const Record first = {0x10, 0x11, 0x12, 0xFE, 0x07, 0x80, 0x16, 0xFF, 0x18};
    // The child is the first to use the driver of this home: it maps the
    // file itself, writes and ends.
    ASSERT_EQ(scratch::Run([&] { return ApplyCodec(first, 0x00004000u) ? 0 : 1; }), 0);
    Record record{};
    uint32_t volume = 0;
    ASSERT_TRUE(ReadCodec(&record, &volume));
    EXPECT_EQ(record, first);
    EXPECT_EQ(volume, 0x00004000u);

    const Record second = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_TRUE(ApplyCodec(second, 0x12345678u));
    // The other direction: this process already has the state in use, and a new child must see
    // what was just written. The child reports through its exit code, 0 only if both record and
    // volume match.
    EXPECT_EQ(scratch::Run([&] {
                  Record seen{};
                  uint32_t level = 0;
                  return ReadCodec(&seen, &level) && seen == second && level == 0x12345678u ? 0 : 1;
              }),
              0);
    // Each record byte prints as two hex digits and the volume as eight. With no fault set,
    // nothing follows the volume.
    EXPECT_EQ(sim::wave::FormatState(sim::wave::ReadState()),
              "record 010203040506070809 volume 12345678");
}

TEST_F(WaveTest, EachFaultRefusesWhatItNamesAndNothingElse) {
    struct Case {
        Fault fault;
        bool opens, reads, writes;
    };
    const Case cases[] = {
        {Fault::None, true, true, true},
        {Fault::Absent, false, false, false},
        {Fault::RefuseRead, true, false, true},
        {Fault::RefuseWrite, true, true, false},
    };
    const Record stored = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(sim::wave::FaultName(c.fault));
        // Puts the starting record back, since a write that succeeded in the case before replaced
        // it with `in`. The previous case's fault is still set at this point, so the direct call
        // has to work in spite of it.
        sim::wave::WriteRecord(stored);
        // Set by another process, as mirelo-device does.
        ASSERT_EQ(scratch::Run([&] { return sim::wave::SetFault(c.fault), 0; }), 0);

        // Cleared first so that an error left by an earlier call cannot pass for the result of
        // this open.
        SetLastError(0);
        HANDLE driver = OpenDriver();
        EXPECT_EQ(driver != INVALID_HANDLE_VALUE, c.opens);
        if (!c.opens) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
            continue;
        }
        Record out;
        // A fill that differs from `stored` in every byte: a refused read must leave all nine
        // bytes at 0xAA.
        out.fill(0xAA);
        // Neither outcome gives 77, so finding 9 or 0 afterwards proves that the call set the
        // count in both cases.
        DWORD returned = 77;
        EXPECT_EQ(DeviceIoControl(driver, kRead, nullptr, 0, out.data(), 9, &returned, nullptr),
                  c.reads ? TRUE : FALSE);
        EXPECT_EQ(returned, c.reads ? 9u : 0u);
        Record untouched;
        untouched.fill(0xAA);
        EXPECT_EQ(out, c.reads ? stored : untouched);
        Record in = {1, 1, 1, 1, 1, 1, 1, 1, 1};
        EXPECT_EQ(DeviceIoControl(driver, kWrite, in.data(), 9, nullptr, 0, &returned, nullptr),
                  c.writes ? TRUE : FALSE);
        // Looks at the stored state directly, because a read through the driver would fail under
        // RefuseRead.
        EXPECT_EQ(sim::wave::ReadState().record, c.writes ? in : stored);
        EXPECT_TRUE(CloseHandle(driver));

        // The volume belongs to wave-out, which no fault of the driver touches.
        EXPECT_EQ(waveOutSetVolume(nullptr, 0x01020304u), static_cast<MMRESULT>(MMSYSERR_NOERROR));
        DWORD volume = 0;
        EXPECT_EQ(waveOutGetVolume(nullptr, &volume), static_cast<MMRESULT>(MMSYSERR_NOERROR));
        EXPECT_EQ(volume, 0x01020304u);
    }
    sim::wave::SetFault(Fault::None);
    EXPECT_NE(OpenDriver(), INVALID_HANDLE_VALUE);
}

TEST_F(WaveTest, OnlyTheDriversNameOpensIt) {
    struct Case {
        const wchar_t* name;
        bool opens;
    };
    // Letter case does not matter, but the colon does, and nothing may follow it. A path that
    // exists on the host, such as /dev/null, must not open either.
    const Case cases[] = {
        {L"WAV1:", true},      {L"wav1:", true},   {L"Wav1:", true},   {L"WAV1", false},
        {L"WAV2:", false},     {L"WAV1:x", false}, {L"WAV1::", false}, {L"", false},
        {L"/dev/null", false}, {nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? sim::ToUtf8(c.name) : "null");
        SetLastError(0);
        HANDLE handle = OpenDriver(c.name);
        EXPECT_EQ(handle != INVALID_HANDLE_VALUE, c.opens);
        if (c.opens) {
            EXPECT_TRUE(CloseHandle(handle));
        } else {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        }
    }
}

// A kernel object of another kind. Its handle is valid in the handle table, yet the driver calls
// must refuse it.
struct NotADriver : sim::kernel::Object {};

TEST_F(WaveTest, MalformedRequestsAndForeignHandlesFail) {
    HANDLE driver = OpenDriver();
    ASSERT_NE(driver, INVALID_HANDLE_VALUE);
    // Both buffers are larger than a record, so the 10-byte requests stay inside real memory even
    // if one were carried out.
    uint8_t in[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    uint8_t out[16] = {};
    struct Case {
        const char* what;
        DWORD code;
        void* in;
        DWORD inSize;
        void* out;
        DWORD outSize;
    };
    // Each row departs from a valid request in one respect: a length, a missing buffer, a buffer
    // the request does not take, or the code.
    const Case cases[] = {
        {"read into 8 bytes", kRead, nullptr, 0, out, 8},
        {"read into 10 bytes", kRead, nullptr, 0, out, 10},
        {"read into nothing", kRead, nullptr, 0, nullptr, 9},
        {"read with input", kRead, in, 9, out, 9},
        {"write of 8 bytes", kWrite, in, 8, nullptr, 0},
        {"write of 10 bytes", kWrite, in, 10, nullptr, 0},
        {"write of nothing", kWrite, nullptr, 9, nullptr, 0},
        {"write with output", kWrite, in, 9, out, 9},
        {"unknown code", 0x1D2008, nullptr, 0, out, 9},
        {"read code of another device", 0x1C2004, nullptr, 0, out, 9},
    };
    const Record before = sim::wave::ReadState().record;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DWORD returned = 77;
        EXPECT_FALSE(
            DeviceIoControl(driver, c.code, c.in, c.inSize, c.out, c.outSize, &returned, nullptr));
        EXPECT_EQ(returned, 0u);
        // The same request without a place for the count: it must still fail in the ordinary way
        // and not write through the null pointer.
        EXPECT_FALSE(
            DeviceIoControl(driver, c.code, c.in, c.inSize, c.out, c.outSize, nullptr, nullptr));
    }
    // `in` starts with 1 to 9, which differs from the factory record, so a write that went through
    // would show here.
    EXPECT_EQ(sim::wave::ReadState().record, before);

    HANDLE other = sim::kernel::Insert(std::make_unique<NotADriver>());
    HANDLE closed = OpenDriver();
    ASSERT_TRUE(CloseHandle(closed));
    HANDLE reopened = OpenDriver();  // in the place the closed one had
    for (HANDLE foreign : {other, closed, INVALID_HANDLE_VALUE, HANDLE(nullptr)}) {
        SetLastError(0);
        EXPECT_FALSE(DeviceIoControl(foreign, kRead, nullptr, 0, out, 9, nullptr, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    // Closing the old handle again must not close the driver now open in its place; the read
    // through `reopened` on the next line confirms that it still works.
    EXPECT_FALSE(CloseHandle(closed)) << "closed twice";
    EXPECT_TRUE(DeviceIoControl(reopened, kRead, nullptr, 0, out, 9, nullptr, nullptr));
    EXPECT_TRUE(CloseHandle(reopened));
    CloseHandle(other);
    CloseHandle(driver);
}

TEST_F(WaveTest, OnlyWaveOutDeviceZeroHasAVolume) {
    ASSERT_EQ(waveOutSetVolume(nullptr, 0x11112222u), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    DWORD volume = 5;
    for (auto id : {uintptr_t{1}, uintptr_t{2}, ~uintptr_t{0}}) {
        auto device = reinterpret_cast<HWAVEOUT>(id);
        EXPECT_EQ(waveOutSetVolume(device, 0), static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));
        EXPECT_EQ(waveOutGetVolume(device, &volume), static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));
        // A refused get leaves the caller's variable alone, so it still holds the 5 from before
        // the loop.
        EXPECT_EQ(volume, 5u);
    }
    EXPECT_NE(waveOutGetVolume(nullptr, nullptr), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    // The refused sets above passed 0; device zero must still have its own value.
    EXPECT_EQ(sim::wave::ReadState().volume, 0x11112222u);
}

TEST_F(WaveTest, CountersShowEveryRequestOfThisProcess) {
    // A copy, because the counters belong to the process and may already include earlier tests.
    // Only differences from this start are compared.
    const sim::wave::Counters start = sim::wave::ProcessCounters();
    auto since = [&] {
        const sim::wave::Counters& now = sim::wave::ProcessCounters();
        return std::array<int, 5>{now.opens - start.opens, now.reads - start.reads,
                                  now.writes - start.writes, now.closes - start.closes,
                                  now.volumeSets - start.volumeSets};
    };
    // The factor puts the step in both halves of the volume: step 3 gives 0x00030003. Each call
    // makes one open, one write, one close and one volume set, hence 10, 0, 10, 10, 10.
    for (int step = 0; step < 10; ++step) ApplyCodec(Record{}, 0x10001u * step);
    EXPECT_EQ(since(), (std::array<int, 5>{10, 0, 10, 10, 10}));

    Record record;
    uint32_t volume;
    ReadCodec(&record, &volume);
    // One read adds an open, a read and a close. Getting the volume is not counted.
    EXPECT_EQ(since(), (std::array<int, 5>{11, 1, 10, 11, 10}));

    // A refused request is still a request; an absent driver sees only the open.
    sim::wave::SetFault(Fault::RefuseWrite);
    EXPECT_FALSE(ApplyCodec(Record{}, 0));
    EXPECT_EQ(since(), (std::array<int, 5>{12, 1, 11, 12, 10}));
    sim::wave::SetFault(Fault::Absent);
    EXPECT_FALSE(ApplyCodec(Record{}, 0));
    EXPECT_EQ(since(), (std::array<int, 5>{13, 1, 11, 12, 10}));
}

TEST_F(WaveTest, AMalformedStateFileIsSetUpAfresh) {
    std::string good;
    {
        scratch::Device pattern;
        // The first use creates the state file, which gives a well-formed sample to damage.
        sim::wave::ReadState();
        good = ReadFile(sim::wave::StateFile());
    }
    ASSERT_GT(good.size(), 16u);
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Changes one byte in a copy and keeps the length, so only the content is wrong.
    auto poke = [&](size_t at, char value) { return std::string(good).replace(at, 1, 1, value); };
    const Case cases[] = {
        {"empty", ""},
        {"short", "MRLWAV1"},
        {"wrong magic", poke(0, 'X')},
        {"wrong version", poke(8, '\x7f')},
        {"too long", good + "more"},
        {"too short", good.substr(0, good.size() - 1)},
        {"fault out of range", std::string(good.size() - 4, '\0') + "\x01\x02\x03\x04"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch::Device fresh;
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before ReadState opens it. This has to come before the first use of the driver in
        // this home.
        std::ofstream(sim::wave::StateFile(), std::ios::binary) << c.bytes;
        sim::wave::State state = sim::wave::ReadState();
        EXPECT_EQ(state.record, sim::wave::kFactoryRecord);
        EXPECT_EQ(state.volume, sim::wave::kFactoryVolume);
        EXPECT_EQ(state.fault, Fault::None);
        EXPECT_EQ(fs::file_size(sim::wave::StateFile()), good.size());
        sim::wave::WriteVolume(0x1234u);
        // The replacement file must be properly shared too: another process has to find the volume
        // just written.
        EXPECT_EQ(scratch::Run([] { return sim::wave::ReadState().volume == 0x1234u ? 0 : 1; }), 0);
    }
}

TEST_F(WaveTest, ProcessesNeverSeeAHalfWrittenRecordEvenWhenAWriterIsKilled) {
    sim::wave::ReadState();
    scratch::Signal started;
    pid_t writer = scratch::Start([&] {
        for (uint32_t n = 0;; ++n) {
            Record record;
            // All nine bytes of a record are equal, so a mix of two writes shows as unequal bytes.
            // The value wraps to 0 after 255.
            record.fill(static_cast<uint8_t>(n));
            sim::wave::WriteRecord(record);
            if (n == 100) started.Raise();
        }
        return 0;
    });
    // Waits until the child has made 101 writes, so the reads below run against a writer already
    // at work.
    ASSERT_TRUE(started.WaitRaised());
    int torn = 0;
    for (int i = 0; i < 200000; ++i) {
        Record seen = sim::wave::ReadState().record;
        // Adds 1 for a record whose bytes differ. Nine bytes 4 4 4 5 5 5 5 5 5 count three equal
        // to the first, not 9, and so are torn.
        torn += std::count(seen.begin(), seen.end(), seen[0]) != 9;
    }
    // The writer loops without end, so the kill can land at any point of a write. Wait reports
    // death by a signal as its negative number.
    kill(writer, SIGKILL);
    EXPECT_EQ(scratch::Wait(writer), -SIGKILL);
    EXPECT_EQ(torn, 0);

    // Whatever the writer held when it died, the state is whole and usable.
    Record seen = sim::wave::ReadState().record;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), seen[0]), 9);
    // A write as well as a read, since a lock left behind by the dead writer would hold up the
    // next writer.
    EXPECT_TRUE(ApplyCodec({1, 2, 3, 4, 5, 6, 7, 8, 9}, 7));
    EXPECT_EQ(sim::wave::ReadState().record, (Record{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(WaveTextTest, ParsesAndFormatsTheFormsOfTheDeviceTool) {
    EXPECT_EQ(sim::wave::FormatState({sim::wave::kFactoryRecord, 0xFFFFFFFF, Fault::None}),
              "record 000102050403060500 volume ffffffff");
    Record record{};
    EXPECT_TRUE(sim::wave::ParseRecord("0A0b0C0d0E0f101112", &record));
    EXPECT_EQ(record, (Record{0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12}));
    // Exactly 18 hex digits are needed. The last two strings have that length but contain
    // characters that are not hex digits, one of them a leading space.
    for (const char* bad : {"", "0a0b0c0d0e0f1011", "0a0b0c0d0e0f10111213", "0a0b0c0d0e0f1011zz",
                            " a0b0c0d0e0f101112"}) {
        EXPECT_FALSE(sim::wave::ParseRecord(bad, &record)) << bad;
    }
    uint32_t volume = 0;
    EXPECT_TRUE(sim::wave::ParseVolume("FFFF8000", &volume));
    EXPECT_EQ(volume, 0xFFFF8000u);
    EXPECT_TRUE(sim::wave::ParseVolume("0000ffff", &volume));
    EXPECT_EQ(volume, 0xFFFFu);
    // A volume takes exactly eight hex digits, with leading zeros written out. A minus sign is
    // refused even where it makes up the length.
    for (const char* bad : {"", "f", "ffff", "1234567", "123456789", "1234x678", "-1234567"}) {
        EXPECT_FALSE(sim::wave::ParseVolume(bad, &volume)) << bad;
    }
    for (Fault fault : {Fault::None, Fault::Absent, Fault::RefuseRead, Fault::RefuseWrite}) {
        EXPECT_EQ(sim::wave::ParseFault(sim::wave::FaultName(fault)), fault);
    }
    // Names must match whole and in their exact letter case; anything else gives no value rather
    // than Fault::None.
    EXPECT_EQ(sim::wave::ParseFault("refuse"), std::nullopt);
    EXPECT_EQ(sim::wave::ParseFault("Absent"), std::nullopt);
}

}  // namespace
