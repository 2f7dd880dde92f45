/*
 * Opens a WAV file and hands out its sound as interleaved stereo floats, block by block. Open
 * finds the sound data by giving FindWavLayout a callback onto ReadFileAt, then passes the open
 * handle to the new object, which closes it when destroyed. ReadStereo works out each block's
 * place from read_ and the layout, so successive calls go forward through the file; the first
 * failure is kept and ends the reading.
 */
#include "wave_input.h"

#include <windows.h>

#include <algorithm>

#include "tool.h"

namespace mirelo_device_windows {
namespace {

// Reads `size` bytes at `offset`, as many as there are.
size_t ReadFileAt(HANDLE file, uint64_t offset, void* to, size_t size, DWORD* error) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) {
        *error = GetLastError();
        return 0;
    }
    size_t done = 0;
    while (done < size) {
        DWORD n = 0;
        // DWORD has 32 bits where size_t may have 64, so a large request goes in pieces of at most
        // 1 MiB.
        const DWORD want = static_cast<DWORD>(std::min<size_t>(size - done, 1 << 20));
        if (!ReadFile(file, static_cast<char*>(to) + done, want, &n, nullptr)) {
            *error = GetLastError();
            break;
        }
        // A successful read of no bytes is the end of the file: the count comes back short and
        // *error stays untouched, which is how callers tell it from a failure.
        if (n == 0) break;
        done += n;
    }
    return done;
}

}  // namespace

std::unique_ptr<WaveInput> WaveInput::Open(const std::wstring& path, std::string* error) {
    if (path == L"-") {
        *error = "standard input is not read on Windows; name a WAV file";
        return nullptr;
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        *error = "no such file";
        return nullptr;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        *error = "is a folder, not a sound file";
        return nullptr;
    }
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = "cannot be opened (" + SystemMessage(GetLastError()) + ")";
        return nullptr;
    }
    LARGE_INTEGER size{};
    DWORD failure = 0;
    WavLayout layout;
    if (!GetFileSizeEx(file, &size)) {
        *error = "cannot be read (" + SystemMessage(GetLastError()) + ")";
    } else {
        *error = FindWavLayout(
            [&](uint64_t offset, void* to, size_t bytes) {
                return ReadFileAt(file, offset, to, bytes, &failure);
            },
            static_cast<uint64_t>(size.QuadPart), &layout);
        // FindWavLayout sees a failed read only as a short count, so the system's reason replaces
        // whatever it made of that.
        if (failure != 0) *error = "cannot be read (" + SystemMessage(failure) + ")";
    }
    if (!error->empty()) {
        CloseHandle(file);
        return nullptr;
    }
    return std::unique_ptr<WaveInput>(new WaveInput(file, layout));
}

WaveInput::~WaveInput() {
    CloseHandle(static_cast<HANDLE>(file_));
}

long long WaveInput::Frames() const {
    // The division drops a partial last frame: 10 bytes of 16-bit stereo, at 4 a frame, give 2
    // frames.
    return static_cast<long long>(layout_.dataBytes /
                                  static_cast<uint64_t>(layout_.format.BytesPerFrame()));
}

size_t WaveInput::ReadStereo(float* stereo, size_t frames) {
    const size_t n = static_cast<size_t>(std::min<long long>(Frames() - read_, frames));
    if (n == 0 || !failure_.empty()) return 0;
    const size_t frameBytes = static_cast<size_t>(layout_.format.BytesPerFrame());
    bytes_.resize(n * frameBytes);
    DWORD error = 0;
    const uint64_t at = layout_.dataAt + static_cast<uint64_t>(read_) * frameBytes;
    const size_t got =
        ReadFileAt(static_cast<HANDLE>(file_), at, bytes_.data(), bytes_.size(), &error);
    if (got < bytes_.size()) {
        failure_ = error != 0 ? SystemMessage(error) : "the file ended while it was read";
    }
    // Whole frames that arrived before a failure are still returned; the next call then gives 0.
    const size_t whole = got / frameBytes;
    ToStereoFloat(bytes_.data(), whole, layout_.format, stereo);
    read_ += static_cast<long long>(whole);
    return whole;
}

}  // namespace mirelo_device_windows
