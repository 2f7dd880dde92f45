// Links planted where the device keeps its own files, and folders swapped
// under a running device: each is refused with one line naming it, and no
// file outside the home is ever written through one.
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "control/control.h"
#include "control/session.h"
#include "core/device.h"
#include "core/files.h"
#include "devices/wave_state.h"
#include "sim/ce_api.h"
#include "tests/core/file_contents.h"

namespace {

namespace fs = std::filesystem;

using testing_support::Contents;

// A scratch folder holding a home and a file of the user's outside it that a
// planted link points at.
class ScratchHome {
  public:
    ScratchHome() {
        char pattern[] = "/tmp/mirelo-planted-XXXXXX";
        root_ = mkdtemp(pattern);
        home_ = root_ / "home";
        victim_ = root_ / "victim";
        fs::create_directory(home_);
        fs::create_directory(home_ / "run");
        fs::create_directory(home_ / "registry");
        fs::permissions(home_ / "run", fs::perms::owner_all);
        std::ofstream(victim_) << kPrecious;
        sim::device::Config config;
        config.home = home_;
        sim::device::SetForTesting(config);
    }
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;
    ~ScratchHome() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    static constexpr const char* kPrecious = "a file of the user's, not the device's";
    fs::path root_, home_, victim_;
};

bool SetValue() {
    HKEY key = nullptr;
    LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\mirelo", 0, nullptr, 0, 0, nullptr,
                                 &key, nullptr);
    if (rc != ERROR_SUCCESS) return false;
    DWORD value = 5;
    rc = RegSetValueExW(key, L"Bass", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

bool CreateNamedMutex() {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"planted");
    if (mutex != nullptr) CloseHandle(mutex);
    return mutex != nullptr;
}

// Run with names resolved by openat2 where the kernel has it, then one folder
// at a time as on kernels without it.
// Makes this process, and every process it starts, a host whose kernel has
// no openat2: the call fails with ENOSYS, as on a kernel older than 5.6.
void LoseOpenat2() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    ASSERT_EQ(prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0), 0);
    ASSERT_EQ(prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program), 0);
}

class PlantedLink : public ::testing::TestWithParam<bool> {};

TEST_P(PlantedLink, WhereTheDeviceKeepsAFileIsRefusedAndNeverWrittenThrough) {
    if (GetParam()) LoseOpenat2();
    struct Case {
        const char* where;  // in the home
        std::function<bool()> use;
        bool works;           // the call still does its work
        const char* refusal;  // the one line's words, or nullptr when nothing is refused
    };
    const Case cases[] = {
        {"registry/HKCU.hive", SetValue, false, "HKCU.hive: it is a symbolic link"},
        {"registry/HKCU.lock", SetValue, false, "HKCU.lock: it is a symbolic link"},
        // The name writers once used on the way: no writer uses it now.
        {"registry/HKCU.hive.tmp", SetValue, true, nullptr},
        {"run/mutex.guard", CreateNamedMutex, false, "mutex.guard: it is a symbolic link"},
        {"run/mutex-706c616e746564.lock", CreateNamedMutex, false,
         "mutex-706c616e746564.lock: it is a symbolic link"},
        {"run/screen-start.lock", [] { return sim::control::LockServerStart(false).Valid(); },
         false, "screen-start.lock: it is a symbolic link"},
        {"run/display.lock", [] { return sim::control::ClaimDisplay(); }, false,
         "display.lock: it is a symbolic link"},
        // The driver keeps working on a state of its own, or on a new file.
        {"wav1.lock", [] { return sim::wave::WriteVolume(0x1234); }, true,
         "wav1.lock (it is a symbolic link"},
        {"wav1.state", [] { return sim::wave::WriteVolume(0x1234); }, true,
         "wav1.state is a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        ScratchHome fresh;  // a home of its own for each case
        fs::path link = fresh.home_ / c.where;
        fs::create_symlink(fresh.victim_, link);
        ::testing::internal::CaptureStderr();
        bool worked = c.use();
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(worked, c.works) << said;
        EXPECT_EQ(Contents(fresh.victim_), ScratchHome::kPrecious);
        if (c.refusal == nullptr) {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_NE(said.find((fresh.home_ / c.where).parent_path().string()), std::string::npos)
                << said;
            EXPECT_NE(said.find(c.refusal), std::string::npos) << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        }
        // Whatever the device made in the link's place is a file of its own.
        if (fs::exists(fs::symlink_status(link))) {
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)) ||
                        fs::is_regular_file(fs::symlink_status(link)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Resolving, PlantedLink, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ByWalking" : "InOneCall"; });

// The registry's folder a link: the registry refuses it, for reading too.
TEST(Planted, ALinkInPlaceOfTheRegistrysFolderIsRefused) {
    ScratchHome scratch;
    const fs::path& root_ = scratch.root_;
    const fs::path& home_ = scratch.home_;
    fs::remove_all(home_ / "registry");
    fs::create_directory(root_ / "elsewhere");
    fs::create_directory_symlink(root_ / "elsewhere", home_ / "registry");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(SetValue());
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, 0, &key), ERROR_SUCCESS);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find((home_ / "registry").string() + ": it is a symbolic link"),
              std::string::npos)
        << said;
    EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
}

// The home is held open once checked: a folder put in its place while the
// device runs receives nothing, and the device goes on with its own.
TEST(Planted, AHomeSwappedWhileTheDeviceRunsIsNotWrittenTo) {
    ScratchHome scratch;
    const fs::path& root_ = scratch.root_;
    const fs::path& home_ = scratch.home_;
    sim::device::RunDirectory();
    ASSERT_TRUE(SetValue());
    fs::rename(home_, root_ / "moved");
    fs::create_directory(home_);
    ASSERT_TRUE(SetValue());
    ASSERT_TRUE(sim::wave::WriteVolume(0x4321));
    EXPECT_TRUE(fs::is_empty(home_));
    EXPECT_TRUE(fs::exists(root_ / "moved" / "registry" / "HKCU.hive"));
}

}  // namespace
