// The device's home: the folders it makes are private from the first moment,
// folders it finds keep their mode, and a home that another user could change
// is refused as a bad setting is.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/device.h"
#include "sim/ce_api.h"

namespace {

namespace fs = std::filesystem;

std::string Octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    return text;
}

mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

void UseHome(const fs::path& home) {
    sim::device::Config config;
    config.home = home;
    sim::device::SetForTesting(config);
}

// A scratch folder under /tmp, removed with all it holds at the end.
class Scratch {
  public:
    Scratch() {
        char pattern[] = "/tmp/mirelo-home-test-XXXXXX";
        root_ = mkdtemp(pattern);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // A folder of its own with exactly this mode, whatever the umask.
    fs::path Folder(const std::string& name, mode_t mode) const {
        fs::path dir = root_ / name;
        EXPECT_EQ(mkdir(dir.c_str(), 0700), 0);
        EXPECT_EQ(chmod(dir.c_str(), mode), 0);
        return dir;
    }
    const fs::path& Root() const { return root_; }

  private:
    fs::path root_;
};

// Sets the umask for one scope.
class Umask {
  public:
    explicit Umask(mode_t mask) : old_(umask(mask)) {}
    ~Umask() { umask(old_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

  private:
    mode_t old_;
};

TEST(DeviceHome, FoldersTheDeviceMakesAreItsOwnAloneFromTheStart) {
    Scratch scratch;
    fs::path home = scratch.Root() / "new" / "device";
    UseHome(home);
    Umask none(0);  // what mkdir is asked for is what the folder gets
    EXPECT_EQ(sim::device::Home(), home);
    EXPECT_EQ(sim::device::RunDirectory(), home / "run");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\mirelo", 0, nullptr, 0, 0, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    for (const fs::path& dir : {scratch.Root() / "new", home, home / "run", home / "registry"}) {
        EXPECT_EQ(ModeOf(dir), 0700u) << dir;
    }
}

TEST(DeviceHome, AnExistingHomeKeepsItsMode) {
    for (mode_t mode : {0700, 0750, 0755, 0711}) {
        SCOPED_TRACE(Octal(mode));
        Scratch scratch;
        fs::path home = scratch.Folder("home", mode);
        UseHome(home);
        EXPECT_EQ(sim::device::RunDirectory(), home / "run");
        EXPECT_EQ(ModeOf(home), mode);
        EXPECT_EQ(ModeOf(home / "run"), 0700u);
    }
}

TEST(DeviceHome, AHomeMayBeALinkToAFolderOfTheUsers) {
    Scratch scratch;
    fs::path target = scratch.Folder("target", 0755);
    fs::create_directory_symlink(target, scratch.Root() / "link");
    UseHome(scratch.Root() / "link");
    EXPECT_EQ(sim::device::RunDirectory(), scratch.Root() / "link" / "run");
    EXPECT_EQ(ModeOf(target), 0755u);
    EXPECT_EQ(ModeOf(target / "run"), 0700u);
}

// As the device left homes before it made its folders private from the
// start: home and run/ closed afterwards, registry/ as the umask made it.
TEST(DeviceHome, AHomeLeftByAnEarlierDeviceStillWorks) {
    Scratch scratch;
    fs::path home = scratch.Folder("home", 0700);
    ASSERT_EQ(mkdir((home / "run").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((home / "registry").c_str(), 0700), 0);
    ASSERT_EQ(chmod((home / "registry").c_str(), 0755), 0);
    std::ofstream(home / "wav1.state") << "";
    UseHome(home);
    EXPECT_EQ(sim::device::RunDirectory(), home / "run");
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\mirelo", 0, nullptr, 0, 0, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(ModeOf(home), 0700u);
    EXPECT_EQ(ModeOf(home / "registry"), 0755u);
}

// Each folder is refused before anything is made in it, and keeps its mode.
TEST(DeviceHome, AHomeAnotherUserCouldChangeIsRefusedWithExitCodeTwo) {
    struct Case {
        const char* what;
        mode_t mode;
        bool otherOwner;
        const char* says;
    };
    const Case cases[] = {
        {"writable by all", 0777, false, "can be written by other users \\(mode 0777\\)"},
        {"shared like /tmp", 01777, false, "can be written by other users \\(mode 1777\\)"},
        {"writable by its group", 0770, false, "can be written by other users \\(mode 0770\\)"},
        {"owned by another user", 0700, true, "belongs to another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherOwner && geteuid() != 0) continue;  // only root can give a folder away
        Scratch scratch;
        fs::path home = scratch.Folder("home", c.mode);
        if (c.otherOwner) {
            ASSERT_EQ(chown(home.c_str(), 65534, 65534), 0);
        }
        UseHome(home);
        // One line, whichever program says it.
        EXPECT_EXIT(sim::device::RunDirectory(), ::testing::ExitedWithCode(2),
                    "^[^\n]*: MIRELO_DEVICE_HOME: " + home.string() + " " + c.says + "\n$");
        EXPECT_EQ(ModeOf(home), c.mode);
        EXPECT_FALSE(fs::exists(home / "run"));
    }
}

TEST(DeviceHome, ARunFolderOthersCanLookInOrALinkIsRefused) {
    Scratch scratch;
    fs::path looked = scratch.Folder("looked", 0700);
    ASSERT_EQ(mkdir((looked / "run").c_str(), 0700), 0);
    ASSERT_EQ(chmod((looked / "run").c_str(), 0755), 0);
    UseHome(looked);
    EXPECT_EXIT(sim::device::RunDirectory(), ::testing::ExitedWithCode(2),
                "run is open to other users \\(mode 0755\\)");
    EXPECT_EQ(ModeOf(looked / "run"), 0755u);

    fs::path linked = scratch.Folder("linked", 0700);
    fs::path elsewhere = scratch.Folder("elsewhere", 0700);
    fs::create_directory_symlink(elsewhere, linked / "run");
    UseHome(linked);
    EXPECT_EXIT(sim::device::RunDirectory(), ::testing::ExitedWithCode(2),
                "run is a symbolic link, and the device follows none in its home\n$");
}

TEST(DeviceHome, AFileInsteadOfAFolderIsRefused) {
    Scratch scratch;
    std::ofstream(scratch.Root() / "file") << "not a folder";
    UseHome(scratch.Root() / "file");
    EXPECT_EXIT(sim::device::Home(), ::testing::ExitedWithCode(2), "file is not a folder");
    UseHome(scratch.Root() / "file" / "below");
    EXPECT_EXIT(sim::device::Home(), ::testing::ExitedWithCode(2), "/file is not a folder\n$");
}

}  // namespace

namespace {

// The folders above the home: one that another user could write in would let
// them swap the home (or a folder on the way) for one of theirs, unless it is
// sticky, as /tmp is, and what lies in it is ours or root's.
TEST(DeviceHome, AFolderAboveTheHomeAnotherUserCouldChangeIsRefused) {
    struct Case {
        const char* what;
        mode_t above;      // the folder the home lies in
        uid_t aboveOwner;  // 0: ours
        uid_t homeOwner;   // of the folder between it and the home; 0: ours
        bool viaLink;      // the home is reached through a link in that folder
        const char* says;  // nullptr: accepted
    };
    const uid_t other = 65534;
    const Case cases[] = {
        {"open to all writes", 0777, 0, 0, false, "can be written by other users \\(mode 0777\\)"},
        {"open to its group's writes", 0775, 0, 0, false,
         "can be written by other users \\(mode 0775\\)"},
        {"sticky, like /tmp", 01777, 0, 0, false, nullptr},
        {"sticky, the folder in it another user's", 01777, 0, other, false,
         "can be written by other users \\(mode 1777\\)"},
        {"another user's", 0755, other, 0, false, "belongs to another user"},
        {"open to all writes, the home a link in it", 0777, 0, 0, true,
         "can be written by other users \\(mode 0777\\)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.aboveOwner != 0 || c.homeOwner != 0) && geteuid() != 0) continue;
        Scratch scratch;
        fs::path above = scratch.Folder("above", 0700);
        fs::path between = above / "between";
        fs::path home = between / "home";
        ASSERT_EQ(mkdir(between.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
        if (c.viaLink) {
            fs::path real = scratch.Folder("real", 0700);
            fs::remove(home);
            fs::create_directory_symlink(real, home);
        }
        if (c.homeOwner != 0) {
            ASSERT_EQ(chown(between.c_str(), c.homeOwner, c.homeOwner), 0);
        }
        if (c.aboveOwner != 0) {
            ASSERT_EQ(chown(above.c_str(), c.aboveOwner, c.aboveOwner), 0);
        }
        ASSERT_EQ(chmod(above.c_str(), c.above), 0);
        UseHome(home);
        if (c.says == nullptr) {
            EXPECT_EQ(sim::device::RunDirectory(), home / "run");
            continue;
        }
        EXPECT_EXIT(sim::device::RunDirectory(), ::testing::ExitedWithCode(2),
                    "^[^\n]*: MIRELO_DEVICE_HOME: " + above.string() +
                        ", a folder above the home, " + c.says + "\n$");
        EXPECT_FALSE(fs::exists(home / "run"));
    }
}

TEST(DeviceHome, NothingIsMadeInAFolderAboveTheHomeThatIsRefused) {
    Scratch scratch;
    fs::path open = scratch.Folder("open", 0777);
    UseHome(open / "new" / "home");
    EXPECT_EXIT(sim::device::Home(), ::testing::ExitedWithCode(2),
                open.string() + ", a folder above the home, can be written by other users");
    EXPECT_TRUE(fs::is_empty(open));
}

}  // namespace
