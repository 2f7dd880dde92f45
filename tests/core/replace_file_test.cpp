// Replacing a file of the device: the name gets the new content whole or
// keeps the old, a link at the name is replaced and never written through,
// and nothing is left behind, whether the folder can hold a nameless file or
// not. A program of its own: it stands in for openat to refuse nameless
// files while the test asks for it.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/files.h"
#include "tests/core/file_contents.h"

namespace {
// Read by the openat below on each call. The ReplaceFile fixture sets it from its parameter and
// clears it again, so the SetAside test runs with nameless files allowed.
bool refuseNameless = false;
}  // namespace

// As a file system without O_TMPFILE answers.
extern "C" int openat(int dir, const char* path, int flags, ...) {
    // RTLD_NEXT finds the definition that comes after this one in the search order, which is the C
    // library's. A plain lookup could return this function again and recurse without end. Being
    // static, it is looked up once, on the first call.
    static auto real =
        reinterpret_cast<int (*)(int, const char*, int, ...)>(dlsym(RTLD_NEXT, "openat"));
    // The whole mask is compared because O_TMPFILE includes the O_DIRECTORY bit. A test for a
    // nonzero result would also refuse plain opens of a folder.
    if (refuseNameless && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    mode_t mode = 0;
    // Callers pass a mode only with these flags, and reading an argument that was not passed is
    // undefined. In other cases the 0 handed on is ignored.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, unsigned));
        va_end(args);
    }
    return real(dir, path, flags, mode);
}

namespace {

namespace fs = std::filesystem;

using testing_support::Contents;

// Sorted, since a directory is listed in no fixed order. Dot files are listed too, so a hidden
// leftover would show up.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class ReplaceFile : public ::testing::TestWithParam<bool> {
  protected:
    ReplaceFile() {
        char pattern[] = "/tmp/mirelo-replace-XXXXXX";
        root_ = mkdtemp(pattern);
        folder_ = root_ / "folder";
        fs::create_directory(folder_);
        dir_ = sim::UniqueFd(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        refuseNameless = GetParam();
    }
    // The flag is cleared before the cleanup, so that removing the tree and whatever test follows
    // meet the real openat.
    ~ReplaceFile() override {
        refuseNameless = false;
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // The callback returns 0 or an errno value. With a nonzero failWith it returns that at once
    // and writes nothing, which stands for a filling that fails.
    sim::files::Replaced Replace(const std::string& bytes, int failWith = 0) {
        return sim::files::ReplaceFile(dir_.Get(), "state", 0600, [&](int fd) {
            return failWith != 0 ? failWith : sim::files::WriteWhole(fd, bytes);
        });
    }

    fs::path root_, folder_;
    sim::UniqueFd dir_;
};

TEST_P(ReplaceFile, TheNameGetsTheNewContentWholeOrKeepsTheOld) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder, const fs::path& outside)> before;
        int failWith;            // the filling's error, 0 when it works
        const char* afterwards;  // the content under the name
    };
    const Case cases[] = {
        {"a file there", [](auto& folder, auto&) { std::ofstream(folder / "state") << "old"; }, 0,
         "new"},
        {"nothing there", [](auto&, auto&) {}, 0, "new"},
        {"a link there",
         [](auto& folder, auto& outside) { fs::create_symlink(outside, folder / "state"); }, 0,
         "new"},
        {"the filling fails", [](auto& folder, auto&) { std::ofstream(folder / "state") << "old"; },
         EIO, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh folder. The descriptor must be reopened with it, because the old
        // one still refers to the removed folder, where no file can be made.
        fs::remove_all(folder_);
        fs::create_directory(folder_);
        dir_ = sim::UniqueFd(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const fs::path outside = root_ / "outside";
        std::ofstream(outside) << "the user's";
        c.before(folder_, outside);

        sim::files::Replaced result = Replace("new", c.failWith);
        EXPECT_EQ(result.error, c.failWith);
        EXPECT_EQ(result.fd.Valid(), c.failWith == 0);
        EXPECT_EQ(result.folderError, 0);
        // Contents follows links, so a link left in place would read "the user's" here instead of
        // "new".
        EXPECT_EQ(Contents(folder_ / "state"), c.afterwards);
        EXPECT_EQ(Contents(outside), "the user's");
        if (c.failWith == 0) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder_ / "state")));
            EXPECT_EQ(fs::status(folder_ / "state").permissions(),
                      fs::perms::owner_read | fs::perms::owner_write);
        }
        // The one name allowed is "state", even after EIO, so a temporary file that was not
        // cleaned up fails the case.
        EXPECT_EQ(Names(folder_), std::vector<std::string>{"state"}) << "left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, ReplaceFile, ::testing::Values(false, true),
                         [](const auto& info) {
                             return info.param ? "WithoutNameless" : "WithNameless";
                         });

// A set-aside never takes the name of an earlier one.
TEST(SetAside, EachCopyKeepsANameOfItsOwn) {
    char pattern[] = "/tmp/mirelo-aside-XXXXXX";
    fs::path folder = mkdtemp(pattern);
    sim::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> kept;
    for (int n = 0; n < 3; ++n) {
        std::ofstream(folder / "state") << "damaged " << n;
        int error = 0;
        kept.push_back(sim::files::SetAside(dir.Get(), "state", &error));
        ASSERT_NE(kept.back(), "") << std::strerror(error);
        EXPECT_TRUE(kept.back().starts_with("state.unreadable-")) << kept.back();
        // The name must be free again, or the next round would write into the same file instead of
        // making a new one.
        EXPECT_FALSE(fs::exists(folder / "state"));
    }
    // Checked only after all three rounds, so a later copy that overwrote an earlier one is
    // caught: kept[0] must still hold "damaged 0".
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(Contents(folder / kept[n]), "damaged " + std::to_string(n));
    }
    // With nothing under the name, the result is an empty string and the reason comes back through
    // the error argument.
    int error = 0;
    EXPECT_EQ(sim::files::SetAside(dir.Get(), "state", &error), "");
    EXPECT_EQ(error, ENOENT);
    fs::remove_all(folder);
}

}  // namespace
