// The hive on disk: durable at once, whole after any kill, shared by the
// processes of the device, and never lost when it cannot be read.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "registry/hive.h"
#include "registry/registry_store.h"
#include "sim/ce_api.h"
#include "tests/registry/scratch_device.h"

namespace {

namespace fs = std::filesystem;

// Opens the key when it is already there, so a child process calls it to get a handle of its own
// to a key the parent made. The status is not looked at; a failure shows up later, in the status
// SetDword returns or in the value read back.
HKEY Create(const wchar_t* path) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    return key;
}

// Stores the value's four bytes as they lie in memory. ReadDword reads them back the same way and
// asks for a size of 4.
LSTATUS SetDword(HKEY key, const wchar_t* name, uint32_t value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
}

// The value under HKEY_CURRENT_USER\path, or -1 when it is not there.
int64_t ReadDword(const wchar_t* path, const wchar_t* name) {
    HKEY key = nullptr;
    // The result is an int64_t so that -1 for a key that cannot be opened differs from every
    // 32-bit value a test may store.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return -1;
    uint32_t value = 0;
    DWORD size = sizeof(value);
    LSTATUS status =
        RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && size == 4 ? value : -1;
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Looks in the folder that holds the hive. That folder must exist, because the iterator throws
// otherwise, and the files come back in no particular order, so a caller that expects more than
// one has to sort.
std::vector<fs::path> SetAsideFiles() {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(sim::registry::HiveFile().parent_path())) {
        if (entry.path().filename().string().starts_with("HKCU.hive.unreadable-")) {
            found.push_back(entry.path());
        }
    }
    return found;
}

// What the process writes on standard error while it lives.
class StderrCapture {
  public:
    // Points descriptor 2 itself at the file, so output that bypasses stderr's buffer is caught
    // too, as is that of a child process started meanwhile, which inherits the descriptor. The
    // flush comes first so that text already buffered goes to the old place and is not counted as
    // captured.
    explicit StderrCapture(fs::path file) : file_(std::move(file)) {
        std::fflush(stderr);
        saved_ = dup(2);
        int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        // Descriptor 2 now refers to the open file by itself, so the extra one can go.
        close(fd);
    }
    // Puts standard error back when a failed ASSERT leaves the test before Finish is called.
    ~StderrCapture() { Finish(); }
    // Restores standard error, then returns what was captured. The flush has to come before dup2,
    // or buffered text would land on the restored stream and be missing from the file. A second
    // call, such as the destructor's, finds saved_ at -1 and just reads the file again.
    std::string Finish() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
        }
        return ReadFile(file_);
    }

  private:
    fs::path file_;
    int saved_ = -1;
};

// GoogleTest builds a new fixture object for each test, so each one works with its own device.
class HiveTest : public ::testing::Test {
  protected:
    scratch::Device device;
};

TEST_F(HiveTest, AValueIsOnDiskWhenTheCallReturnsEvenIfTheWriterIsKilled) {
    // The number stored changes with each round, so a value left from the round before cannot pass
    // for the new one. Rounds 2 and 3 also replace an existing value instead of adding one.
    for (uint32_t round = 1; round <= 3; ++round) {
        scratch::Signal written;
        pid_t child = scratch::Start([&] {
            HKEY key = Create(L"SOFTWARE\\mirelo\\Profile1");
            if (SetDword(key, L"Bass", round) != ERROR_SUCCESS) return 1;
            // Raised after SetDword has returned success, so the kill cannot come before the call
            // is over.
            written.Raise();
            pause();  // killed here, without closing or exiting
            return 0;
        });
        ASSERT_TRUE(written.WaitRaised());
        // SIGKILL cannot be caught: no destructor or exit handler runs in the child, so nothing it
        // had put off until then could still reach the disk.
        kill(child, SIGKILL);
        // A negative signal number tells a child that was killed from one that returned a status
        // of its own.
        EXPECT_EQ(scratch::Wait(child), -SIGKILL);
        EXPECT_EQ(ReadDword(L"SOFTWARE\\mirelo\\Profile1", L"Bass"), round);
    }
}

// A process keeps the hive it read while the file is unchanged; whatever
// another process writes is seen at the next call, even a hive of the same
// size written in the same instant, whose file the kernel may give the same
// inode as one read before.
TEST_F(HiveTest, AnotherProcesssWriteIsSeenAtTheNextCall) {
    HKEY key = Create(L"Shared");
    ASSERT_EQ(SetDword(key, L"Value", 0), ERROR_SUCCESS);
    for (uint32_t round = 1; round <= 20; ++round) {
        // Besides checking the round before, this read makes the parent take in the current hive
        // just before the child replaces it. Round 1 expects 0, round 2 expects 2, and round 20
        // expects 38.
        ASSERT_EQ(ReadDword(L"Shared", L"Value"), 2 * (round - 1));
        ASSERT_EQ(scratch::Run([&] {
                      HKEY mine = Create(L"Shared");
                      // Two writes in a row, 1 then 2 in round 1, give two hives of equal size
                      // within moments. The parent must end up with the second, though size, time
                      // and inode may all look familiar.
                      bool ok = SetDword(mine, L"Value", 2 * round - 1) == ERROR_SUCCESS &&
                                SetDword(mine, L"Value", 2 * round) == ERROR_SUCCESS;
                      return ok ? 0 : 1;
                  }),
                  0);
    }
    EXPECT_EQ(ReadDword(L"Shared", L"Value"), 40);
    RegCloseKey(key);
}

TEST_F(HiveTest, AKillAtAnyMomentLeavesTheOldOrTheNewHive) {
    HKEY key = Create(L"Counter");
    ASSERT_EQ(SetDword(key, L"Value", 0), ERROR_SUCCESS);
    StderrCapture errors(device.home() / "stderr.txt");
    uint32_t last = 0;
    for (int round = 0; round < 8; ++round) {
        scratch::Signal started;
        pid_t child = scratch::Start([&] {
            HKEY mine = Create(L"Counter");
            // Writes without end until the kill, starting just above the value the last round
            // left.
            for (uint32_t n = last + 1;; ++n) {
                SetDword(mine, L"Value", n);
                // By now the write of last + 2 has returned, so the hive must hold at least that
                // much whatever moment the kill hits. In the first round, 1 and 2 are written
                // before the signal, and the parent then accepts 2 or more.
                if (n == last + 2) started.Raise();
            }
            return 0;
        });
        ASSERT_TRUE(started.WaitRaised());
        // Waits from 0 to 2100 microseconds, so that the kills fall at different points of a
        // write.
        std::this_thread::sleep_for(std::chrono::microseconds(300 * round));
        kill(child, SIGKILL);
        scratch::Wait(child);
        int64_t now = ReadDword(L"Counter", L"Value");
        EXPECT_GE(now, last + 2) << "round " << round;
        // The child may have got well past last + 2, so the next round counts on from what was
        // really found.
        last = static_cast<uint32_t>(now);
    }
    EXPECT_EQ(errors.Finish(), "") << "a killed writer left a hive that could not be read";
    EXPECT_TRUE(SetAsideFiles().empty());
    RegCloseKey(key);
}

TEST_F(HiveTest, ConcurrentWritersFromSeveralProcessesLoseNothing) {
    constexpr int kWriters = 4, kValues = 25;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        // All writers add to one shared key and also create a key of their own. A writer that
        // replaced the hive from a copy read before another's change would wipe out that change,
        // and the checks below would miss a value.
        children.push_back(scratch::Start([w] {
            HKEY shared = Create(L"SOFTWARE\\Shared");
            HKEY own = Create((L"SOFTWARE\\Writer" + std::to_wstring(w)).c_str());
            for (int v = 0; v < kValues; ++v) {
                std::wstring name = L"w" + std::to_wstring(w) + L"v" + std::to_wstring(v);
                // The number names its writer and its turn: writer 3 at turn 24 stores 3024, so a
                // value that ended up under the wrong name would be noticed.
                if (SetDword(shared, name.c_str(), w * 1000 + v) != ERROR_SUCCESS) return 1;
                if (SetDword(own, name.c_str(), v) != ERROR_SUCCESS) return 1;
            }
            return 0;
        }));
    }
    // Reading starts after all writers have ended, so the checks see the final hive.
    for (pid_t child : children) EXPECT_EQ(scratch::Wait(child), 0);
    for (int w = 0; w < kWriters; ++w) {
        std::wstring own = L"SOFTWARE\\Writer" + std::to_wstring(w);
        for (int v = 0; v < kValues; ++v) {
            std::wstring name = L"w" + std::to_wstring(w) + L"v" + std::to_wstring(v);
            EXPECT_EQ(ReadDword(L"SOFTWARE\\Shared", name.c_str()), w * 1000 + v);
            EXPECT_EQ(ReadDword(own.c_str(), name.c_str()), v);
        }
    }
}

TEST_F(HiveTest, ChangesOfAnotherProcessShowThroughAnOpenHandle) {
    HKEY key = Create(L"SOFTWARE\\mirelo\\Profile4");
    ASSERT_EQ(SetDword(key, L"t3D", 1), ERROR_SUCCESS);
    // The child writes through a handle of its own while the parent's stays open. The query below
    // uses the parent's old handle and must still find 2, not the 1 stored through it.
    EXPECT_EQ(scratch::Run([] {
                  return SetDword(Create(L"SOFTWARE\\mirelo\\Profile4"), L"t3D", 2) == ERROR_SUCCESS
                             ? 0
                             : 1;
              }),
              0);
    uint32_t value = 0;
    DWORD size = 4;
    EXPECT_EQ(
        RegQueryValueExW(key, L"t3D", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(value, 2u);
    RegCloseKey(key);
}

// A real hive with one value, as bytes, to damage in different ways.
std::string GoodHive() {
    HKEY key = Create(L"SOFTWARE\\mirelo\\Profile1");
    SetDword(key, L"Bass", 7);
    RegCloseKey(key);
    // The file can be read straight away, since a value is on disk once the call that sets it has
    // returned.
    return ReadFile(sim::registry::HiveFile());
}

TEST_F(HiveTest, AnUnreadableHiveIsSetAsideWithOneWarningAndTheRegistryStartsEmpty) {
    struct Case {
        const char* what;
        std::string (*damage)(std::string);
    };
    // Each entry turns the bytes of a good hive into a bad one. "truncated" drops the last three
    // bytes, while "damaged data" flips a single bit near the end and keeps the length, so a check
    // of sizes alone would not catch it.
    const Case cases[] = {
        {"empty", [](std::string) { return std::string(); }},
        {"not a hive", [](std::string) { return std::string("[HKEY_CURRENT_USER]\n"); }},
        {"wrong magic", [](std::string b) { return b[0] = 'X', b; }},
        {"truncated", [](std::string b) { return b.substr(0, b.size() - 3); }},
        {"header only", [](std::string b) { return b.substr(0, 20); }},
        {"damaged data", [](std::string b) { return b[b.size() - 2] ^= 0x40, b; }},
        {"longer than it says", [](std::string b) { return b + "junk"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A device for each case keeps the files set aside by earlier cases out of the count
        // below.
        scratch::Device fresh;
        std::string damaged = c.damage(GoodHive());
        WriteFile(sim::registry::HiveFile(), damaged);

        StderrCapture errors(fresh.home() / "stderr.txt");
        EXPECT_EQ(ReadDword(L"SOFTWARE\\mirelo\\Profile1", L"Bass"), -1);
        // Reading again, and then writing, must not bring a second warning. The good hive held 7
        // here, so -1 also shows that nothing was taken from the damaged one.
        EXPECT_EQ(ReadDword(L"SOFTWARE\\mirelo\\Profile1", L"Bass"), -1);
        HKEY key = Create(L"SOFTWARE\\mirelo\\Profile2");
        EXPECT_EQ(SetDword(key, L"Bass", 9), ERROR_SUCCESS);
        RegCloseKey(key);
        std::string warning = errors.Finish();

        EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1) << warning;
        EXPECT_NE(warning.find("HKCU.hive"), std::string::npos) << warning;
        std::vector<fs::path> kept = SetAsideFiles();
        ASSERT_EQ(kept.size(), 1u);
        // The file set aside keeps the damaged bytes exactly as they were.
        EXPECT_EQ(ReadFile(kept[0]), damaged);
        EXPECT_EQ(ReadDword(L"SOFTWARE\\mirelo\\Profile2", L"Bass"), 9);
    }
}

TEST_F(HiveTest, ASecondUnreadableHiveNeverOverwritesTheFirst) {
    StderrCapture errors(device.home() / "stderr.txt");
    for (const char* content : {"first damaged hive", "second damaged hive"}) {
        // Nothing has been stored yet, so the folder may not be there in the first round.
        fs::create_directories(sim::registry::HiveFile().parent_path());
        WriteFile(sim::registry::HiveFile(), content);
        // It is the read that finds the bad file and sets it aside. The second hive follows at
        // once, so the two names must differ even when they are made moments apart.
        EXPECT_EQ(ReadDword(L"SOFTWARE", L"x"), -1);
    }
    std::string warnings = errors.Finish();
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 2) << warnings;
    std::vector<std::string> kept;
    for (const fs::path& file : SetAsideFiles()) kept.push_back(ReadFile(file));
    // The folder is listed in no fixed order.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"first damaged hive", "second damaged hive"}));
}

// The reader holds a hive to the very limits that the writers keep, so a hive
// that breaks one was written by something else and is set aside.
TEST_F(HiveTest, TheReaderTakesWhatTheWritersTakeAndNothingMore) {
    // Joins depth names of length letters each with backslashes: path(3, 2) gives kk\kk\kk.
    auto path = [](size_t depth, size_t length) {
        std::wstring p;
        for (size_t i = 0; i < depth; ++i) p += (i ? L"\\" : L"") + std::wstring(length, L'k');
        return p;
    };
    struct Case {
        const char* what;
        std::wstring key;
        std::wstring value;
        bool readable;
    };
    // The first entry sits on all limits at once: 64 keys deep, 255 characters in a key name,
    // 16383 in a value name. Each of the others breaks one rule, the lengths and depth by exactly
    // one, so a refusal points to that rule.
    const Case cases[] = {
        {"at every limit", path(64, 255), std::wstring(16383, L'v'), true},
        {"65 keys deep", path(65, 1), L"v", false},
        {"a key name of 256", path(1, 256), L"v", false},
        {"a surrogate in a key name", L"a\\b\xDC00", L"v", false},
        {"above U+10FFFF in a key name", L"a\x110000", L"v", false},
        {"a value name of 16384", L"a", std::wstring(16384, L'v'), false},
        {"a surrogate in a value name", L"a", L"v\xD800", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::registry::Hive hive;
        bool created = false;
        // Builds the hive directly instead of through the registry calls, so that names beyond the
        // limits get as far as the encoded bytes and Decode is what has to refuse them.
        hive.Create(c.key, &created).SetValue(c.value, REG_DWORD, {1, 0, 0, 0});
        sim::registry::Hive decoded;
        EXPECT_EQ(sim::registry::Hive::Decode(hive.Encode(), &decoded), c.readable);
        // After a refusal the key must not be found in decoded either.
        const sim::registry::Key* key = decoded.Find(c.key);
        EXPECT_EQ(key != nullptr && key->FindValue(c.value) != nullptr, c.readable);
    }
}

// A hive that is there but cannot be read is not an empty registry: every
// call fails, and the file is neither set aside nor replaced.
TEST_F(HiveTest, AHiveThatCannotBeReadIsAnErrorAndIsLeftAlone) {
    struct Case {
        const char* what;
        void (*spoil)();
    };
    std::vector<Case> cases = {
        {"a folder in its place",
         [] { fs::create_directories(sim::registry::HiveFile() / "inside"); }},
    };
    if (geteuid() != 0) {  // permissions do not stop the superuser
        cases.push_back({"no permission to read", [] {
                             GoodHive();
                             fs::permissions(sim::registry::HiveFile(), fs::perms::none);
                         }});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch::Device fresh;
        fs::create_directories(sim::registry::HiveFile().parent_path());
        c.spoil();
        // The content cannot be compared in these cases, so the type and permissions stand in for
        // it.
        auto before = fs::status(sim::registry::HiveFile());
        StderrCapture errors(fresh.home() / "stderr.txt");

        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE", 0, KEY_ALL_ACCESS, &key), 1016);
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  1016);
        EXPECT_EQ(SetDword(HKEY_CURRENT_USER, L"Bass", 1), 1016);
        // An empty string means the export failed; an empty registry still exports its header
        // line.
        EXPECT_EQ(sim::registry::ExportCurrentUser(), "");
        std::string error;
        // The text is valid, so the failure can come from the hive alone.
        EXPECT_FALSE(sim::registry::ImportText(
            "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A]\n", &error));
        EXPECT_NE(error.find("HKCU.hive"), std::string::npos) << error;

        std::string warnings = errors.Finish();
        // Five calls have failed but four lines are expected, since the import hands its message
        // back through error.
        EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 4) << warnings;
        EXPECT_TRUE(SetAsideFiles().empty());
        EXPECT_EQ(fs::status(sim::registry::HiveFile()).type(), before.type());
        EXPECT_EQ(fs::status(sim::registry::HiveFile()).permissions(), before.permissions());
        // Comes after the comparisons, because it changes the very permissions they check.
        fs::permissions(sim::registry::HiveFile(), fs::perms::owner_all);
    }
}

// Where the lock cannot be taken (a home on read-only media; here, a folder
// in the lock file's place) the hive is still read, and no change is made.
TEST_F(HiveTest, AHiveWhoseLockCannotBeTakenIsStillRead) {
    GoodHive();
    const std::string before = ReadFile(sim::registry::HiveFile());
    const fs::path lock = sim::registry::HiveFile().parent_path() / "HKCU.lock";
    // The write in GoodHive has left a lock file, which must go before a folder can take its name.
    fs::remove(lock);
    fs::create_directory(lock);
    StderrCapture errors(device.home() / "stderr.txt");
    EXPECT_EQ(ReadDword(L"SOFTWARE\\mirelo\\Profile1", L"Bass"), 7);
    EXPECT_NE(SetDword(HKEY_CURRENT_USER, L"Bass", 1), ERROR_SUCCESS);
    std::string warnings = errors.Finish();
    // The read that worked and the write that was refused give one line between them.
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << warnings;
    EXPECT_NE(warnings.find("cannot lock the registry"), std::string::npos) << warnings;
    EXPECT_EQ(ReadFile(sim::registry::HiveFile()), before);
}

}  // namespace
