/*
 * Writes stereo floats to a WAV file under a temporary name and renames it once complete. The
 * calls go Create, then Write for each block, then Commit: Create puts down a header for no sound,
 * Write appends packed samples and counts them in dataBytes_, and Commit writes the header again
 * over the first with the final count. While file_ holds a real handle the temporary file is
 * unfinished, and the destructor closes and deletes it.
 */
#include "wave_output.h"

#include <windows.h>

#include <algorithm>

#include "audio/wav_header.h"
#include "audio/wav_writer.h"

#include "tool.h"

namespace mirelo_device_windows {
namespace {

std::string SystemError() {
    return SystemMessage(GetLastError());
}

}  // namespace

WaveOutput::WaveOutput(std::wstring path, const SampleFormat& format)
    : final_(std::move(path)), format_(format), file_(INVALID_HANDLE_VALUE) {
    format_.channels = 2;
    // The process id keeps two processes writing the same file apart, and staying in the final
    // name's folder keeps the rename within one folder.
    temporary_ = final_ + L".partial-" + std::to_wstring(GetCurrentProcessId());
}

WaveOutput::~WaveOutput() {
    if (file_ != INVALID_HANDLE_VALUE) {
        CloseHandle(static_cast<HANDLE>(file_));
        DeleteFileW(temporary_.c_str());
    }
}

sim::audio::WavSamples WaveOutput::Samples() const {
    return {format_.bits, format_.kind == SampleKind::Float};
}

// The header the simulated device's tool writes for the same file, byte for
// byte: with the room that RF64's sizes would take, as a file's header is
// written before its length is known.
std::vector<unsigned char> WaveOutput::Header() const {
    const auto frames = static_cast<long long>(dataBytes_ / format_.BytesPerFrame());
    const std::string header = sim::audio::WavHeader(format_.rate, 2, Samples(), frames, true);
    return std::vector<unsigned char>(header.begin(), header.end());
}

bool WaveOutput::WriteBytes(const void* bytes, size_t size, std::string* error) {
    const char* at = static_cast<const char*>(bytes);
    while (size > 0) {
        DWORD done = 0;
        const DWORD n = static_cast<DWORD>(std::min<size_t>(size, 1 << 20));
        // A write that succeeds with no bytes counts as a failure, or the loop would never end.
        if (!WriteFile(static_cast<HANDLE>(file_), at, n, &done, nullptr) || done == 0) {
            *error = "cannot be written (" + SystemError() + ")";
            return false;
        }
        at += done;
        size -= done;
    }
    return true;
}

bool WaveOutput::Create(std::string* error) {
    file_ = CreateFileW(temporary_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) {
        *error = "cannot be created (" + SystemError() + ")";
        return false;
    }
    const std::vector<unsigned char> header = Header();
    return WriteBytes(header.data(), header.size(), error);
}

bool WaveOutput::Write(const float* stereo, size_t frames, std::string* error) {
    const size_t bytes = frames * static_cast<size_t>(format_.BytesPerFrame());
    // Counted with this block included and before anything is written, so a refused block leaves
    // the file and dataBytes_ as they were.
    const auto after = static_cast<long long>((dataBytes_ + bytes) / format_.BytesPerFrame());
    // Past what 32 bits count, a header needs RF64's sizes, which this tool does not write.
    if (sim::audio::WavNeedsRf64(2, Samples(), after)) {
        *error = "cannot be written (longer than a WAV file can hold)";
        return false;
    }
    scratch_.clear();
    sim::audio::PackSamples(Samples(), stereo, 2 * frames, &scratch_);
    dataBytes_ += bytes;
    return WriteBytes(scratch_.data(), bytes, error);
}

bool WaveOutput::Commit(std::string* error) {
    HANDLE file = static_cast<HANDLE>(file_);
    const std::vector<unsigned char> header = Header();
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) ||
        !WriteBytes(header.data(), header.size(), error)) {
        // WriteBytes has already given its reason; only a failed seek leaves the string empty,
        // provided the caller passed it so.
        if (error->empty()) *error = "cannot be written (" + SystemError() + ")";
        return false;
    }
    // Opened with no sharing, the file cannot be renamed until this handle is closed. Resetting
    // file_ keeps the destructor from closing it twice or deleting the temporary file, so a failed
    // rename has to delete it here.
    CloseHandle(file);
    file_ = INVALID_HANDLE_VALUE;
    if (!MoveFileExW(temporary_.c_str(), final_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        *error = "cannot be given its name (" + SystemError() + ")";
        DeleteFileW(temporary_.c_str());
        return false;
    }
    return true;
}

}  // namespace mirelo_device_windows
