// A folder that cannot be flushed after the new hive took its name: the value
// is saved and every reader sees it, so the writer is told so, with a warning.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

#include "registry/registry_store.h"
#include "sim/ce_api.h"
#include "tests/registry/scratch_device.h"

namespace {
bool failFolderSync = false;
}  // namespace

// Stands in for the C library's fsync in this test program only: folders
// fail to flush while the test asks for it.
extern "C" int fsync(int fd) {
    static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    struct stat st {};
    if (failFolderSync && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

namespace {

TEST(FolderSync, AFailedFlushOfTheFolderAfterTheRenameStillSavesTheValue) {
    scratch::Device device;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\mirelo", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::string errors = (device.home() / "stderr.txt").string();
    std::fflush(stderr);
    int saved = dup(2);
    int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, 2);
    close(file);

    failFolderSync = true;
    uint32_t value = 7;
    LSTATUS status =
        RegSetValueExW(key, L"Bass", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    std::string importError;
    bool imported = sim::registry::ImportText(
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\SOFTWARE\\mirelo]\n"
        "\"Treble\"=dword:00000002\n",
        &importError);
    failFolderSync = false;

    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    EXPECT_EQ(status, ERROR_SUCCESS);
    EXPECT_TRUE(imported) << importError;
    std::ifstream in(errors);
    std::string warnings((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 2) << warnings;
    EXPECT_NE(warnings.find("warning: the registry was saved"), std::string::npos) << warnings;

    uint32_t read = 0;
    DWORD size = sizeof(read);
    EXPECT_EQ(
        RegQueryValueExW(key, L"Bass", nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(read, 7u);
    EXPECT_NE(sim::registry::ExportCurrentUser().find("\"Treble\"=dword:00000002"),
              std::string::npos);
    RegCloseKey(key);
}

}  // namespace
