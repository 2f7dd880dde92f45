/*
 * Opens a WAV file through the system's mmio calls and hands out its sound as stereo floats, block
 * by block. Open rules out paths that name no file, then OpenChecked walks the RIFF chunks, has
 * DecodeFormat judge the format and leaves the file position at the first sample. ReadStereo
 * continues from that position, with left_ counting the frames still to come, so nothing else may
 * move it.
 */
#include "wave_input.h"

#include <algorithm>

namespace mirelo_device_windows {
namespace {

std::string Mmio(const char* what, MMRESULT result) {
    return std::string(what) + " (error " + std::to_string(result) + ")";
}

constexpr size_t kExtensibleFormatBytes = 40;

}  // namespace

// Stays outside the unnamed namespace because WaveInput names it as a friend, and only a friend
// can call the private constructor. On null the file is still the caller's to close; otherwise the
// returned object closes it.
std::unique_ptr<WaveInput> OpenChecked(HMMIO file, std::string* error) {
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    if (mmioDescend(file, &riff, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR) {
        *error = "not a WAV file; only WAV files are read here";
        return nullptr;
    }
    MMCKINFO chunk{};
    chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
    if (MMRESULT r = mmioDescend(file, &chunk, &riff, MMIO_FINDCHUNK); r != MMSYSERR_NOERROR) {
        *error = Mmio("a WAV file without a format chunk", r);
        return nullptr;
    }
    unsigned char bytes[kExtensibleFormatBytes] = {};
    // A chunk of 16 bytes is read whole, one of 50 only up to its 40th byte; DecodeFormat is told
    // how many came.
    const LONG wanted = static_cast<LONG>(std::min<DWORD>(chunk.cksize, sizeof bytes));
    if (mmioRead(file, reinterpret_cast<HPSTR>(bytes), wanted) != wanted) {
        *error = "its format chunk cannot be read";
        return nullptr;
    }
    SampleFormat format;
    *error = DecodeFormat(bytes, static_cast<size_t>(wanted), &format);
    if (!error->empty()) return nullptr;
    // Leaves the format chunk, with any bytes not read, so that the next search starts at the
    // chunk after it. Sound data placed before the format is therefore not found.
    mmioAscend(file, &chunk, 0);
    chunk = {};
    chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
    if (MMRESULT r = mmioDescend(file, &chunk, &riff, MMIO_FINDCHUNK); r != MMSYSERR_NOERROR) {
        *error = Mmio("a WAV file without sound data", r);
        return nullptr;
    }
    // A part frame at the end is dropped: 1003 bytes at 4 a frame make 250 frames. DecodeFormat
    // has made sure the divisor is not zero.
    const long long frames = chunk.cksize / static_cast<DWORD>(format.BytesPerFrame());
    std::unique_ptr<WaveInput> input(new WaveInput(file, format, frames));
    input->left_ = frames;
    return input;
}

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
    // mmioOpenW takes a writable string, hence the copy.
    std::wstring name = path;
    HMMIO file = mmioOpenW(name.data(), nullptr, MMIO_READ | MMIO_ALLOCBUF | MMIO_DENYWRITE);
    if (file == nullptr) {
        *error = "cannot be opened";
        return nullptr;
    }
    std::unique_ptr<WaveInput> input = OpenChecked(file, error);
    if (!input) mmioClose(file, 0);
    return input;
}

WaveInput::~WaveInput() {
    mmioClose(file_, 0);
}

size_t WaveInput::ReadStereo(float* stereo, size_t frames) {
    // Stops at the end of the data chunk, so that chunks after it are not read as sound.
    const size_t n =
        static_cast<size_t>(std::min<long long>(left_, static_cast<long long>(frames)));
    if (n == 0) return 0;
    const size_t bytes = n * static_cast<size_t>(format_.BytesPerFrame());
    bytes_.resize(bytes);
    const LONG got =
        mmioRead(file_, reinterpret_cast<HPSTR>(bytes_.data()), static_cast<LONG>(bytes));
    if (got < 0 || static_cast<size_t>(got) < bytes) {
        failure_ = "the file ends before its sound data does";
        left_ = 0;
        if (got <= 0) return 0;
    }
    const size_t whole = static_cast<size_t>(got) / static_cast<size_t>(format_.BytesPerFrame());
    ToStereoFloat(bytes_.data(), whole, format_, stereo);
    left_ -= static_cast<long long>(whole);
    return whole;
}

}  // namespace mirelo_device_windows
