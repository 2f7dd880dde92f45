/*
 * Turns a state file on disk into memory that several processes share, or into a private heap copy
 * when that fails. OpenShared holds the set-up lock while it reads and checks the file, replaces a
 * missing or damaged one, and maps the result. Writers::ClaimPair locks other bytes of the same
 * lock file, through a handle of its own that stays open. Error codes pass up through the error
 * pointers and end in the warning that OwnCopy prints.
 */
#define CE_SHIM_IMPLEMENTATION
#include "wave_state_file.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "ceplatform.h"

namespace ce_shim::wave_file {
namespace {

namespace fs = std::filesystem;
using sim::wave::layout::Layout;

// Setting the file up takes a few system calls; one that holds its lock this
// long is stopped, or not one of ours, and is not waited for any longer.
constexpr auto kLongestWait = std::chrono::seconds(2);
// Bytes 0 to kPairs - 1 of the lock file stand for the writers' pairs of
// slots; the next one for the setting up of the state file.
constexpr DWORD kPairs = sim::wave::layout::kSlots / 2;
constexpr DWORD kSetupByte = kPairs;

// Owns one kernel handle and closes it once; a move leaves the source empty. Valid rejects two
// values because CreateFileW reports failure as INVALID_HANDLE_VALUE and CreateFileMappingW as
// null.
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(Handle&& other) noexcept : handle_(other.Release()) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    ~Handle() { Reset(); }
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE Get() const { return handle_; }
    HANDLE Release() {
        HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return handle;
    }
    void Reset(HANDLE handle = INVALID_HANDLE_VALUE) {
        if (Valid()) CloseHandle(handle_);
        handle_ = handle;
    }

  private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

std::string ProgramName() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(path).stem().string();
}

std::string ForPeople(const fs::path& path) {
    return path.string();
}

// Strips the line end and full stop because the text goes inside brackets in the middle of a
// sentence.
std::string SystemMessage(DWORD error) {
    char text[256] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, sizeof(text), nullptr);
    while (length > 0 &&
           (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.')) {
        text[--length] = '\0';
    }
    return length > 0 ? text : "error " + std::to_string(error);
}

void Warn(const std::string& message) {
    std::fprintf(stderr, "%s: warning: %s\n", ProgramName().c_str(), message.c_str());
}

// Creates the file when it is missing. The share flags let every process have it open at once;
// exclusion comes from the byte locks alone.
Handle OpenLockFile(const fs::path& lockFile) {
    return Handle(CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Returns at once when the byte is taken. The byte need not exist: Windows allows locks past the
// end of a file, so the lock file can stay empty.
bool LockByte(HANDLE file, DWORD byte) {
    OVERLAPPED at{};
    at.Offset = byte;
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
}

// Retries only while the byte is held elsewhere; any other error ends the wait at once. The pause
// doubles from 50 microseconds (100, 200 and so on up to 3200) and then stays at 5000.
bool LockByteWithin(HANDLE file, DWORD byte) {
    auto deadline = std::chrono::steady_clock::now() + kLongestWait;
    auto pause = std::chrono::microseconds(50);
    for (;;) {
        if (LockByte(file, byte)) return true;
        DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
}

// Holds the set-up byte of the lock file for as long as it lives; closing
// the handle lets the lock go.
class Setup {
  public:
    explicit Setup(const fs::path& lockFile) : file_(OpenLockFile(lockFile)) {
        if (!file_.Valid()) {
            error_ = GetLastError();
            return;
        }
        if (!LockByteWithin(file_.Get(), kSetupByte)) {
            Warn("the lock " + ForPeople(lockFile) +
                 " of the wave driver's state cannot be taken; setting the state up without it");
        }
    }
    // Nonzero only when the lock file could not be opened. A lock that was not obtained leaves it
    // 0, and the set-up goes on after the warning.
    DWORD Error() const { return error_; }

  private:
    Handle file_;
    DWORD error_ = 0;
};

// Missing and Damaged lead to a fresh file. Failed means the contents are unknown, so the file is
// left where it is.
enum class Found { Missing, WellFormed, Damaged, Failed };

// Reaching the end of the file early still returns true, so the caller has to look at `done` as
// well.
bool ReadWhole(HANDLE file, void* bytes, DWORD size, DWORD* done) {
    *done = 0;
    while (*done < size) {
        DWORD n = 0;
        if (!ReadFile(file, static_cast<char*>(bytes) + *done, size - *done, &n, nullptr)) {
            return false;
        }
        if (n == 0) break;
        *done += n;
    }
    return true;
}

bool WriteWhole(HANDLE file, const void* bytes, DWORD size) {
    DWORD done = 0;
    while (done < size) {
        DWORD n = 0;
        // A write that succeeds with 0 bytes counts as a failure; otherwise the loop would never
        // end.
        if (!WriteFile(file, static_cast<const char*>(bytes) + done, size - done, &n, nullptr) ||
            n == 0) {
            return false;
        }
        done += n;
    }
    return true;
}

// Looks at the file without trusting it: a link is not followed, nothing but
// a plain file on a disk is read, and its size is checked first.
Found ReadExisting(const fs::path& file, Layout* state, DWORD* error) {
    Handle handle(CreateFileW(file.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle.Valid()) {
        *error = GetLastError();
        if (*error == ERROR_FILE_NOT_FOUND || *error == ERROR_PATH_NOT_FOUND) {
            return Found::Missing;
        }
        return Found::Failed;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle.Get(), &info))
        return *error = GetLastError(), Found::Failed;
    // The handle was opened on the link itself, not its target, so the reparse attribute shows up
    // here.
    const bool plain =
        GetFileType(handle.Get()) == FILE_TYPE_DISK &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    if (!plain || info.nFileSizeHigh != 0 || info.nFileSizeLow != sizeof(Layout)) {
        return Found::Damaged;
    }
    // Read into a local buffer first: `state` keeps the factory values the caller put there unless
    // the whole file passes the check.
    unsigned char bytes[sizeof(Layout)];
    DWORD done = 0;
    if (!ReadWhole(handle.Get(), bytes, sizeof(bytes), &done)) {
        return *error = GetLastError(), Found::Failed;
    }
    if (!sim::wave::layout::IsWellFormed(bytes, done)) return Found::Damaged;
    std::memcpy(state, bytes, sizeof(Layout));
    return Found::WellFormed;
}

// Moves the damaged file out of the way under a name not taken yet, so that
// no earlier set-aside copy is ever overwritten.
bool SetAside(const fs::path& file) {
    std::wstring base = file.wstring() + L".unreadable-" + std::to_wstring(std::time(nullptr));
    std::wstring target = base;
    // Without flags the move fails when the target exists, and the next name is tried: first the
    // bare base, then -1, -2 and so on up to -1000.
    for (int n = 1; !MoveFileExW(file.c_str(), target.c_str(), 0); ++n) {
        DWORD error = GetLastError();
        if ((error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) || n > 1000) {
            Warn("the wave driver's state " + ForPeople(file) +
                 " cannot be read and cannot be moved aside; this process keeps a state of its "
                 "own until it is repaired");
            return false;
        }
        target = base + L"-" + std::to_wstring(n);
    }
    Warn("the wave driver's state " + ForPeople(file) + " could not be read; it was kept as " +
         ForPeople(target) + " and the driver starts from its factory state");
    return true;
}

// A new file is made whole under another name and then takes the state's
// name, so no process ever finds it half made.
bool CreateFresh(const fs::path& file, DWORD* error) {
    const std::wstring temporary = file.wstring() + L".new";
    // Clears what an interrupted run may have left; CREATE_NEW would fail on it.
    DeleteFileW(temporary.c_str());
    Handle handle(CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.Valid()) return *error = GetLastError(), false;
    const Layout fresh = sim::wave::layout::Factory();
    // Flushed before the rename, so that the state's name is not given to data still waiting to be
    // written.
    bool made = WriteWhole(handle.Get(), &fresh, sizeof(fresh)) && FlushFileBuffers(handle.Get());
    // Saved before the handle is closed, since closing may change the last error. The close itself
    // must come before the move and the delete, because the file was opened without sharing.
    if (!made) *error = GetLastError();
    handle.Reset();
    if (made && !MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        *error = GetLastError();
        made = false;
    }
    if (!made) DeleteFileW(temporary.c_str());
    return made;
}

Layout* Map(const fs::path& file, DWORD* error) {
    Handle handle(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle.Valid()) return *error = GetLastError(), nullptr;
    LARGE_INTEGER size{};
    // The file is opened anew by name, so its size is checked again: the view below needs exactly
    // one Layout behind it.
    if (!GetFileSizeEx(handle.Get(), &size) || size.QuadPart != sizeof(Layout)) {
        *error = ERROR_FILE_INVALID;
        return nullptr;
    }
    // The mapping lives as long as its view: both handles may go.
    Handle mapping(CreateFileMappingW(handle.Get(), nullptr, PAGE_READWRITE, 0, 0, nullptr));
    if (!mapping.Valid()) return *error = GetLastError(), nullptr;
    void* view = MapViewOfFile(mapping.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(Layout));
    if (view == nullptr) *error = GetLastError();
    return static_cast<Layout*>(view);
}

// The fallback when sharing fails. `state` holds the file's contents if they were read and well
// formed, otherwise the factory state.
Layout* OwnCopy(const fs::path& file, const Layout& state, DWORD error, Writers& writers) {
    writers.KeepToThisProcess();
    Warn("cannot share the wave driver's state in " + ForPeople(file) + " (" +
         SystemMessage(error) + "); this process keeps a state of its own");
    return new Layout(state);
}

}  // namespace

Writers::~Writers() {
    if (file_ != nullptr) CloseHandle(static_cast<HANDLE>(file_));
}

// Takes the lowest free pair and keeps it until this object is destroyed. If another process holds
// byte 0, the lock on byte 1 succeeds and the result is 1, which Update turns into slots 2 and 3.
// After a -1 the next call tries again, but the warning is printed once per process.
int Writers::ClaimPair() {
    if (pair_ >= 0) return pair_;
    if (file_ == nullptr) {
        Handle file = OpenLockFile(LockFile());
        if (file.Valid()) file_ = file.Release();
    }
    for (DWORD pair = 0; file_ != nullptr && pair < kPairs; ++pair) {
        if (LockByte(static_cast<HANDLE>(file_), pair)) return pair_ = static_cast<int>(pair);
    }
    static bool warned = false;
    if (!warned) {
        warned = true;
        Warn(std::string(file_ == nullptr ? "cannot open " : "no writer's place is free in ") +
             ForPeople(LockFile()) + "; the wave driver's state is not written");
    }
    return -1;
}

Layout* OpenShared(const fs::path& stateFile, Writers& writers) {
    std::error_code ignored;
    // A failure here is not lost: opening the lock file in that folder then fails too and is
    // reported.
    fs::create_directories(stateFile.parent_path(), ignored);
    // Lives until the function returns, so reading, replacing and mapping all happen under the
    // lock.
    Setup setup(writers.LockFile());
    Layout state = sim::wave::layout::Factory();
    DWORD error = 0;
    // Read even before the lock file's error is looked at, so that a private copy can still start
    // from the saved state.
    Found found = ReadExisting(stateFile, &state, &error);
    // Without the lock file no other process could write beside this one.
    if (setup.Error() != 0) return OwnCopy(writers.LockFile(), state, setup.Error(), writers);
    bool ready = false;
    switch (found) {
        case Found::WellFormed:
            ready = true;
            break;
        case Found::Damaged:
            // SetAside has already warned, so the private copy is made here and not through
            // OwnCopy, which would warn a second time.
            if (!SetAside(stateFile)) {
                writers.KeepToThisProcess();
                return new Layout(state);
            }
            ready = CreateFresh(stateFile, &error);
            break;
        case Found::Missing:
            ready = CreateFresh(stateFile, &error);
            break;
        case Found::Failed:
            break;
    }
    // If mapping fails, `error` holds the reason and control falls through to the private copy, as
    // it does for Failed or a fresh file that could not be made.
    if (ready) {
        if (Layout* mapped = Map(stateFile, &error)) return mapped;
    }
    return OwnCopy(stateFile, state, error, writers);
}

}  // namespace ce_shim::wave_file
