// The wave state file's system layer on Windows: names in the home folder,
// links never followed, and the lock a byte-range lock on the lock file.
#define CE_SHIM_IMPLEMENTATION
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "ceplatform.h"
#include "wave_file.h"

namespace sim::wave::file {

// Holds only the path and no open directory handle, so every call below resolves its names again
// from the path.
struct Folder {
    std::filesystem::path path;
};

namespace {

namespace fs = std::filesystem;

class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (Valid()) CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // Both failure values count as invalid, because CreateFileW reports failure with
    // INVALID_HANDLE_VALUE and CreateFileMappingW with null.
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE Get() const { return handle_; }

  private:
    HANDLE handle_;
};

// The executable's name without folder or extension, so C:\tools\player.exe gives "player".
std::string ProgramName() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(path).stem().string();
}

// The system keeps one error code per thread and later calls may overwrite it, so this has to run
// right after the call that failed.
int LastError() {
    return static_cast<int>(GetLastError());
}

// One ReadFile may deliver less than was asked, so the loop continues at the offset reached. A
// read of zero bytes is the end of the file and counts as failure, since the caller needs all of
// size.
bool ReadWhole(HANDLE file, void* bytes, DWORD size) {
    DWORD done = 0;
    while (done < size) {
        DWORD n = 0;
        if (!ReadFile(file, static_cast<char*>(bytes) + done, size - done, &n, nullptr) || n == 0) {
            return false;
        }
        done += n;
    }
    return true;
}

bool WriteWhole(HANDLE file, const void* bytes, DWORD size) {
    DWORD done = 0;
    while (done < size) {
        DWORD n = 0;
        if (!WriteFile(file, static_cast<const char*>(bytes) + done, size - done, &n, nullptr) ||
            n == 0) {
            return false;
        }
        done += n;
    }
    return true;
}

// The zeroed OVERLAPPED places the one-byte range at offset 0; a range may lie past the end, so an
// empty lock file will do. Failing at once instead of blocking leaves the waiting, and its time
// limit, to Lock.
bool LockFirstByte(HANDLE file) {
    OVERLAPPED at{};
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
}

}  // namespace

// A failure to create the folder is not reported here; it shows up when a file in it is opened.
// The caller owns the result and hands it back to CloseFolder.
Folder* OpenFolder(const fs::path& home) {
    std::error_code ignored;
    fs::create_directories(home, ignored);
    return new Folder{home};
}

void CloseFolder(Folder* folder) {
    delete folder;
}

fs::path PathOf(const Folder& folder, const char* name) {
    return folder.path / name;
}

// Found::Read is the only result for which bytes is completely filled. The error is set for
// Missing and Failed; Link and Damaged leave it as it was.
Found ReadPlain(const Folder& folder, const char* name, void* bytes, size_t size, int* error) {
    Handle file(CreateFileW(PathOf(folder, name).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid()) {
        *error = LastError();
        if (*error == ERROR_FILE_NOT_FOUND || *error == ERROR_PATH_NOT_FOUND) return Found::Missing;
        return Found::Failed;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.Get(), &info)) return *error = LastError(), Found::Failed;
    // The file was opened as the reparse point itself, so a link shows its own attribute here
    // instead of its target's.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return Found::Link;
    const bool plain = GetFileType(file.Get()) == FILE_TYPE_DISK &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    // The size must match exactly. A nonzero high half means 4 GiB or more, which the low half
    // alone could mistake for a match.
    if (!plain || info.nFileSizeHigh != 0 || info.nFileSizeLow != size) return Found::Damaged;
    if (!ReadWhole(file.Get(), bytes, static_cast<DWORD>(size))) {
        return *error = LastError(), Found::Failed;
    }
    return Found::Read;
}

// Returns the new name, or an empty string on failure. Judge by that and not by the error, which
// keeps the last collision's code even when a later name succeeds.
std::string SetAside(const Folder& folder, const char* name, int* error) {
    const std::wstring file = PathOf(folder, name).wstring();
    const std::string base =
        std::string(name) + ".unreadable-" + std::to_string(std::time(nullptr));
    std::string target = base;
    // Without the replace flag the move fails if the target exists, so earlier files set aside are
    // kept. Within one second the names run base, base-1, base-2, up to base-1000.
    for (int n = 1; !MoveFileExW(file.c_str(), PathOf(folder, target.c_str()).c_str(), 0); ++n) {
        *error = LastError();
        if ((*error != ERROR_ALREADY_EXISTS && *error != ERROR_FILE_EXISTS) || n > 1000) return {};
        target = base + "-" + std::to_string(n);
    }
    return target;
}

// The content is written beside the target and renamed over it, so the name never shows a
// half-written file. The temporary name is fixed, so calls for the same name must not overlap.
int CreateWhole(const Folder& folder, const char* name, const void* bytes, size_t size) {
    const std::wstring file = PathOf(folder, name).wstring();
    const std::wstring temporary = file + L".new";
    // A leftover from an interrupted run would make CREATE_NEW fail.
    DeleteFileW(temporary.c_str());
    int error = 0;
    {
        // Opened without sharing, so this block must close the handle before the move below can
        // rename the file.
        Handle made(CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!made.Valid()) return LastError();
        if (!WriteWhole(made.Get(), bytes, static_cast<DWORD>(size)) ||
            !FlushFileBuffers(made.Get())) {
            error = LastError();
        }
    }
    if (error == 0 && !MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        error = LastError();
    }
    if (error != 0) DeleteFileW(temporary.c_str());
    return error;
}

void* MapShared(const Folder& folder, const char* name, size_t size, int* error) {
    Handle file(CreateFileW(PathOf(folder, name).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid()) return *error = LastError(), nullptr;
    LARGE_INTEGER length{};
    // The mapping below takes its length from the file, so a file of another size is refused
    // before a view of size bytes is requested.
    if (!GetFileSizeEx(file.Get(), &length) || length.QuadPart != static_cast<LONGLONG>(size)) {
        *error = ERROR_FILE_INVALID;
        return nullptr;
    }
    // The mapping lives as long as its view: both handles may go.
    Handle mapping(CreateFileMappingW(file.Get(), nullptr, PAGE_READWRITE, 0, 0, nullptr));
    if (!mapping.Valid()) return *error = LastError(), nullptr;
    void* view = MapViewOfFile(mapping.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size);
    if (view == nullptr) *error = LastError();
    // The view passes to the caller; nothing here unmaps it.
    return view;
}

// The lock file is opened for each lock: each handle's lock is its own, so
// the threads of one process keep each other out as processes do.
Lock::Lock(const Folder& folder, const char* name)
    : handle_(reinterpret_cast<intptr_t>(
          CreateFileW(PathOf(folder, name).c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, nullptr))) {
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    if (file == INVALID_HANDLE_VALUE) {
        error_ = LastError();
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    auto pause = std::chrono::microseconds(50);
    // The lock is tried before the deadline is looked at, so there is at least one attempt. The
    // pauses double from 50 microseconds: 100, 200 and so on to 3200, then stay at 5000.
    while (!(held_ = LockFirstByte(file))) {
        const DWORD why = GetLastError();
        // These two codes mean that another handle holds the byte; any other is a real failure,
        // and waiting would not help.
        if (why != ERROR_LOCK_VIOLATION && why != ERROR_IO_PENDING) {
            error_ = static_cast<int>(why);
            break;
        }
        // Running out of time leaves held_ false without storing an error, which sets it apart
        // from a failed call.
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
}

Lock::~Lock() {
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    if (file == INVALID_HANDLE_VALUE) return;
    if (held_) {
        // Unlocking must name the same range that LockFirstByte took: offset 0, length 1.
        OVERLAPPED at{};
        UnlockFileEx(file, 0, 1, 0, &at);
    }
    CloseHandle(file);
}

std::string Describe(int error) {
    wchar_t text[512] = {};
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, static_cast<DWORD>(error), 0, text,
                                  static_cast<DWORD>(std::size(text)), nullptr);
    // System messages usually end in a full stop and a line break; "Access is denied.\r\n" becomes
    // "Access is denied", which fits inside a longer sentence.
    while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r' ||
                          text[length - 1] == L'.' || text[length - 1] == L' ')) {
        text[--length] = L'\0';
    }
    if (length == 0) return "system error " + std::to_string(error) + ", which has no text here";
    char utf8[1024] = {};
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    return utf8;
}

void Warn(const std::string& message) {
    std::fprintf(stderr, "%s: warning: %s\n", ProgramName().c_str(), message.c_str());
}

}  // namespace sim::wave::file
