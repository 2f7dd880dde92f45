#include "wave_output.h"

#include <algorithm>

#include "wav_tags.h"

namespace mirelo_device_windows {
namespace {

namespace wav = mirelo_device::wav;

// A plain WAV header counts its bytes in 32 bits.
constexpr uint64_t kMostDataBytes = 0xFFFFFFFFull - 64;

void Put(std::vector<unsigned char>& out, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void PutTag(std::vector<unsigned char>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(tag[i]));
}

std::string SystemError() {
    return "error " + std::to_string(GetLastError());
}

}  // namespace

WaveOutput::WaveOutput(std::wstring path, const SampleFormat& format)
    : final_(std::move(path)), format_(format), file_(INVALID_HANDLE_VALUE) {
    format_.channels = 2;
    temporary_ = final_ + L".partial-" + std::to_wstring(GetCurrentProcessId());
}

WaveOutput::~WaveOutput() {
    if (file_ != INVALID_HANDLE_VALUE) {
        CloseHandle(static_cast<HANDLE>(file_));
        DeleteFileW(temporary_.c_str());
    }
}

std::vector<unsigned char> WaveOutput::Header() const {
    const bool isFloat = format_.kind == SampleKind::Float;
    const uint32_t formatBytes = isFloat ? 18 : 16;
    const uint32_t factBytes = isFloat ? 12 : 0;
    const uint32_t data = static_cast<uint32_t>(dataBytes_);
    std::vector<unsigned char> h;
    PutTag(h, "RIFF");
    Put(h, 4 + (8 + formatBytes) + factBytes + 8 + data + (data & 1), 4);
    PutTag(h, "WAVE");
    PutTag(h, "fmt ");
    Put(h, formatBytes, 4);
    Put(h, isFloat ? wav::kTagFloat : wav::kTagPcm, 2);
    Put(h, 2, 2);
    Put(h, static_cast<uint32_t>(format_.rate), 4);
    Put(h, static_cast<uint32_t>(format_.rate * format_.BytesPerFrame()), 4);
    Put(h, static_cast<uint32_t>(format_.BytesPerFrame()), 2);
    Put(h, static_cast<uint32_t>(format_.bits), 2);
    if (isFloat) {
        Put(h, 0, 2);
        PutTag(h, "fact");
        Put(h, 4, 4);
        Put(h, data / static_cast<uint32_t>(format_.BytesPerFrame()), 4);
    }
    PutTag(h, "data");
    Put(h, data, 4);
    return h;
}

bool WaveOutput::WriteBytes(const void* bytes, size_t size, std::string* error) {
    const char* at = static_cast<const char*>(bytes);
    while (size > 0) {
        DWORD done = 0;
        const DWORD n = static_cast<DWORD>(std::min<size_t>(size, 1 << 20));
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
    if (dataBytes_ + bytes > kMostDataBytes) {
        *error = "cannot be written (longer than a WAV file can hold)";
        return false;
    }
    scratch_.resize(bytes);
    FromStereoFloat(stereo, frames, format_, scratch_.data());
    dataBytes_ += bytes;
    return WriteBytes(scratch_.data(), bytes, error);
}

bool WaveOutput::Commit(std::string* error) {
    HANDLE file = static_cast<HANDLE>(file_);
    if (dataBytes_ & 1) {
        const unsigned char pad = 0;
        if (!WriteBytes(&pad, 1, error)) return false;
    }
    const std::vector<unsigned char> header = Header();
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) ||
        !WriteBytes(header.data(), header.size(), error)) {
        if (error->empty()) *error = "cannot be written (" + SystemError() + ")";
        return false;
    }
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
