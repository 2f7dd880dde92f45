// The wave driver's state file as others may leave it: from an older version
// with a lock taken inside it, damaged, in a copied home, on a full disk.
// Whatever is found, the driver works at once and tells in one line what it
// set aside.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/device.h"
#include "devices/wave_state.h"
#include "sim/ce_api.h"
#include "tests/devices/full_disk.h"
#include "tests/registry/scratch_device.h"

namespace {

void UseHome(const std::filesystem::path& home) {
    sim::device::Config config;
    config.home = home;
    sim::device::SetForTesting(config);
}

namespace fs = std::filesystem;
using sim::wave::Fault;
using sim::wave::Record;

constexpr DWORD kWrite = 0x1D2000;

// The program's way of setting the codec: open, write request, close, volume.
bool ApplyCodec(Record record, uint32_t volume) {
    HANDLE driver =
        CreateFileW(L"WAV1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (driver == INVALID_HANDLE_VALUE) return false;
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(driver, kWrite, record.data(), 9, nullptr, 0, &returned, nullptr);
    CloseHandle(driver);
    return ok && waveOutSetVolume(nullptr, volume) == MMSYSERR_NOERROR;
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<fs::path> SetAsideCopies(const fs::path& home) {
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(home)) {
        if (entry.path().filename().string().starts_with("wav1.state.unreadable-")) {
            copies.push_back(entry.path());
        }
    }
    return copies;
}

// Runs `body` in a child of this device with its standard error kept in
// `errors`; its exit code, or -1000 when it has not ended within 20 s (a
// request that waits for a lock nobody lets go takes 2 s each).
int RunCapturingErrors(const std::function<bool()>& body, std::string* errors) {
    fs::path log =
        fs::temp_directory_path() / ("mirelo-wave-errors-" + std::to_string(getpid()) + ".txt");
    int code = scratch::Run([&] {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, 2);
        return body() ? 0 : 1;
    });
    *errors = ReadFile(log);
    fs::remove(log);
    return code;
}

// Twenty settings, as a short drag of a slider makes, and a look at the result.
bool DragAndCheck() {
    if (sim::wave::ReadState().record != sim::wave::kFactoryRecord) return false;
    for (uint8_t step = 0; step < 20; ++step) {
        if (!ApplyCodec(Record{step, step, step, step, step, step, step, step, step}, step)) {
            return false;
        }
    }
    sim::wave::State state = sim::wave::ReadState();
    return state.record == Record{19, 19, 19, 19, 19, 19, 19, 19, 19} && state.volume == 19;
}

// A file as the previous version wrote it, whose lock object was taken when
// it was copied: by a thread that still lives, of a kind chosen by `prepare`.
struct FirstVersionLayout {
    char magic[8] = {'M', 'R', 'L', 'W', 'A', 'V', '1', '\x1a'};
    uint32_t version = 1;
    uint32_t size = sizeof(FirstVersionLayout);
    pthread_mutex_t mutex;
    uint32_t current = 0;
    uint8_t snapshots[2][20] = {};
};

std::string FirstVersionFileLocked(const std::function<void(pthread_mutexattr_t*)>& prepare) {
    FirstVersionLayout file;
    for (auto& snapshot : file.snapshots) {
        std::memcpy(snapshot, sim::wave::kFactoryRecord.data(), 9);
        std::memset(snapshot + 12, 0xFF, 4);
    }
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    prepare(&attributes);
    pthread_mutex_init(&file.mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    pthread_mutex_lock(&file.mutex);
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof(file));
    pthread_mutex_unlock(&file.mutex);
    pthread_mutex_destroy(&file.mutex);
    return bytes;
}

class WaveFileTest : public ::testing::Test {
  protected:
    // Stores `bytes` as the state file, lets a child of the device use the
    // driver, and checks that the file was set aside whole, in one line.
    void ExpectSetAsideAndWorking(const std::string& bytes) {
        std::ofstream(sim::wave::StateFile(), std::ios::binary) << bytes;
        std::string errors;
        EXPECT_EQ(RunCapturingErrors(DragAndCheck, &errors), 0);
        std::vector<fs::path> copies = SetAsideCopies(sim::device::Current().home);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(ReadFile(copies[0]), bytes);
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_NE(errors.find(copies[0].string()), std::string::npos) << errors;
        // The next process finds the new file well formed and says nothing.
        EXPECT_EQ(
            RunCapturingErrors(
                [] { return sim::wave::ReadState().volume == 19 && ApplyCodec({}, 0); }, &errors),
            0);
        EXPECT_EQ(errors, "");
    }
    scratch::Device device;
};

TEST_F(WaveFileTest, AnOlderFileWithItsLockTakenIsSetAsideAndTheDriverWorksAtOnce) {
    struct Case {
        const char* what;
        std::function<void(pthread_mutexattr_t*)> prepare;
    };
    const Case cases[] = {
        {"robust, as it was made",
         [](pthread_mutexattr_t* a) { pthread_mutexattr_setrobust(a, PTHREAD_MUTEX_ROBUST); }},
        {"priority-inheriting",
         [](pthread_mutexattr_t* a) {
             pthread_mutexattr_setrobust(a, PTHREAD_MUTEX_ROBUST);
             pthread_mutexattr_setprotocol(a, PTHREAD_PRIO_INHERIT);
         }},
        {"plain", [](pthread_mutexattr_t*) {}},
        {"error-checking",
         [](pthread_mutexattr_t* a) { pthread_mutexattr_settype(a, PTHREAD_MUTEX_ERRORCHECK); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch::Device fresh;
        ExpectSetAsideAndWorking(FirstVersionFileLocked(c.prepare));
    }
}

TEST_F(WaveFileTest, EveryDamageIsFoundBeforeTheFileIsUsed) {
    std::string good;
    {
        scratch::Device pattern;
        sim::wave::WriteRecord({1, 2, 3, 4, 5, 6, 7, 8, 9});
        good = ReadFile(sim::wave::StateFile());
    }
    ASSERT_EQ(good.size(), 24u + 2 * 20);
    auto poke = [&](size_t at, char value) { return std::string(good).replace(at, 1, 1, value); };
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Header: magic, version, size, the current slot's index and generation;
    // then 2 slots of 9 record bytes, 3 zero bytes, the volume and the fault.
    // One write made slot 1 current.
    const Case cases[] = {
        {"empty", ""},
        {"a byte short", good.substr(0, 63)},
        {"a byte long", good + "x"},
        {"wrong magic", poke(3, 'w')},
        {"the version before, which kept a pair of slots for each writer", poke(8, '\x02')},
        {"next version", poke(8, '\x04')},
        {"wrong size field", poke(12, '\x41')},
        {"current slot out of range", poke(16, '\x02')},
        {"record padding used in the current slot", poke(44 + 9, '\x01')},
        {"record padding used in another slot", poke(24 + 9, '\x01')},
        {"fault out of range in the slot that is not current", poke(24 + 16, '\x07')},
        {"fault out of range", poke(44 + 16, '\x04')},
        {"fault far out of range", poke(24 + 19, '\x80')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch::Device fresh;
        ExpectSetAsideAndWorking(c.bytes);
    }
}

TEST_F(WaveFileTest, AStateFileThatIsNoFileIsNeitherFollowedNorWaitedOn) {
    fs::path elsewhere = device.home() / "elsewhere";
    std::ofstream(elsewhere) << "not to be touched";
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"a link", [&](const fs::path& p) { fs::create_symlink(elsewhere, p); }},
        {"a pipe", [](const fs::path& p) { mkfifo(p.c_str(), 0600); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(sim::wave::StateFile());
        for (const fs::path& copy : SetAsideCopies(device.home())) fs::remove(copy);
        c.make(sim::wave::StateFile());
        std::string errors;
        EXPECT_EQ(RunCapturingErrors(DragAndCheck, &errors), 0);
        EXPECT_EQ(SetAsideCopies(device.home()).size(), 1u);
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_EQ(ReadFile(elsewhere), "not to be touched");
    }
}

TEST_F(WaveFileTest, ALockFileThatCannotBeOpenedLeavesTheDriverWorkingUnshared) {
    ASSERT_EQ(scratch::Run([] { return sim::wave::WriteVolume(0x77), 0; }), 0);
    fs::remove(device.home() / "wav1.lock");
    fs::create_directory(device.home() / "wav1.lock");
    std::string errors;
    EXPECT_EQ(RunCapturingErrors(
                  [] {
                      return sim::wave::ReadState().volume == 0x77 && ApplyCodec({}, 0x78) &&
                             sim::wave::ReadState().volume == 0x78;
                  },
                  &errors),
              0);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("wav1.lock"), std::string::npos) << errors;
}

// A process of this device that holds the writers' lock, as a writer does
// while it publishes, and then waits (or stops) with it.
class HoldingTheLock {
  public:
    HoldingTheLock() {
        const fs::path lockFile = sim::device::Current().home / "wav1.lock";
        pid_ = scratch::Start([&] {
            int fd = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            struct flock range {};
            range.l_type = F_WRLCK;
            range.l_whence = SEEK_SET;
            range.l_len = 1;
            if (fd < 0 || fcntl(fd, F_OFD_SETLK, &range) != 0) return 1;
            held_.Raise();
            pause();
            return 0;
        });
    }
    ~HoldingTheLock() { Kill(); }
    bool Holds() const { return held_.WaitRaised(); }
    void Kill() {
        if (pid_ < 0) return;
        kill(pid_, SIGKILL);
        scratch::Wait(pid_);
        pid_ = -1;
    }

  private:
    scratch::Signal held_;
    pid_t pid_ = -1;
};

bool WritesAtOnce() {
    const auto start = std::chrono::steady_clock::now();
    return sim::wave::RequestWrite({1, 2, 3, 4, 5, 6, 7, 8, 9}) &&
           sim::wave::ReadState().record == Record{1, 2, 3, 4, 5, 6, 7, 8, 9} &&
           std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500);
}

// While another holds the lock, reads go on at once; a write waits a while
// for it, then is refused in one line, and nothing is torn. A writer killed
// with the lock held holds up nobody: the system lets go of it.
TEST_F(WaveFileTest, AWriterThatKeepsTheLockHoldsUpNoReaderAndNoWriterAfterItsEnd) {
    ASSERT_TRUE(sim::wave::WriteVolume(0x42));
    HoldingTheLock holder;
    ASSERT_TRUE(holder.Holds());
    std::string errors;
    EXPECT_EQ(RunCapturingErrors(
                  [] {
                      const auto start = std::chrono::steady_clock::now();
                      const bool read = sim::wave::ReadState().volume == 0x42;
                      const bool quick =
                          std::chrono::steady_clock::now() - start < std::chrono::milliseconds(100);
                      return read && quick && !sim::wave::RequestWrite({}) &&
                             sim::wave::ReadState().volume == 0x42;
                  },
                  &errors),
              0);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("wav1.lock"), std::string::npos) << errors;
    holder.Kill();
    EXPECT_EQ(RunCapturingErrors(WritesAtOnce, &errors), 0);
    EXPECT_EQ(errors, "");
}

TEST_F(WaveFileTest, AHomeCopiedWhileAWriterHoldsTheLockWorksAtOnce) {
    ASSERT_TRUE(sim::wave::WriteVolume(0x42));
    HoldingTheLock holder;
    ASSERT_TRUE(holder.Holds());
    scratch::Device copy;
    fs::copy(device.home(), copy.home(), fs::copy_options::recursive);
    std::string errors;
    EXPECT_EQ(RunCapturingErrors(WritesAtOnce, &errors), 0);
    EXPECT_EQ(errors, "");
}

// Each write publishes a whole state, so writers that are not kept apart
// lose each other's changes: one process's volume would come back old.
TEST_F(WaveFileTest, WritersOfTwoProcessesNeverUndoEachOther) {
    sim::wave::WriteVolume(0);  // both children inherit this process's lock file
    pid_t records = scratch::Start([] {
        for (int n = 0;; ++n) sim::wave::WriteRecord(Record{static_cast<uint8_t>(n)});
        return 0;
    });
    int volumes = scratch::Run([] {
        for (uint32_t n = 1; n <= 20000; ++n) {
            sim::wave::WriteVolume(n);
            if (sim::wave::ReadState().volume != n) return 1;
        }
        return 0;
    });
    kill(records, SIGKILL);
    scratch::Wait(records);
    EXPECT_EQ(volumes, 0);
}

TEST(WaveFullDiskTest, AFreshDeviceOnAFullDiskWorksWithAStateOfItsOwn) {
    testing_support::FullDisk disk;
    if (!disk.Reason().empty()) GTEST_SKIP() << disk.Reason();
    UseHome(disk.Home());
    ASSERT_TRUE(disk.Fill());
    std::string errors;
    EXPECT_EQ(RunCapturingErrors(DragAndCheck, &errors), 0);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("No space left on device"), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(sim::wave::StateFile()));
}

TEST(WaveFullDiskTest, AStoredStateOnAFullDiskIsKeptAndStillShared) {
    testing_support::FullDisk disk;
    if (!disk.Reason().empty()) GTEST_SKIP() << disk.Reason();
    UseHome(disk.Home());
    ASSERT_EQ(scratch::Run([] { return sim::wave::WriteVolume(0x1234), 0; }), 0);
    ASSERT_TRUE(disk.Fill());
    std::string errors;
    EXPECT_EQ(RunCapturingErrors(
                  [] {
                      return sim::wave::ReadState().volume == 0x1234 &&
                             ApplyCodec({1, 2, 3, 4, 5, 6, 7, 8, 9}, 0x5678);
                  },
                  &errors),
              0);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(sim::wave::FormatState(sim::wave::ReadState()),
              "record 010203040506070809 volume 00005678");
}

}  // namespace
