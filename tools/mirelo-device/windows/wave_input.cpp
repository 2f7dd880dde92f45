#include "wave_input.h"

#include <cstdint>
#include <cstring>

namespace mirelo_device_windows {
namespace {

constexpr uint16_t kPcm = 1;
constexpr uint16_t kFloat = 3;
constexpr uint16_t kExtensible = 0xFFFE;
constexpr size_t kPlainFormatBytes = 16;
constexpr size_t kExtensibleFormatBytes = 40;
// The tail of the sub-format identifiers of PCM and float in the extensible
// form; their first two bytes are the plain format's tag.
constexpr unsigned char kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint32_t Little(const unsigned char* bytes, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

double Sample(const unsigned char* at, const SampleFormat& format) {
    if (format.kind == SampleKind::Float) {
        if (format.bits == 32) {
            float value;
            std::memcpy(&value, at, sizeof value);
            return value;
        }
        double value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    switch (format.bits) {
        case 8:
            return (static_cast<int>(at[0]) - 128) / 128.0;
        case 16:
            return static_cast<int16_t>(Little(at, 2)) / 32768.0;
        case 24:
            return static_cast<int32_t>(Little(at, 3) << 8) / 2147483648.0;
        default:
            return static_cast<int32_t>(Little(at, 4)) / 2147483648.0;
    }
}

std::string Mmio(const char* what, MMRESULT result) {
    return std::string(what) + " (error " + std::to_string(result) + ")";
}

}  // namespace

std::string DecodeFormat(const unsigned char* bytes, size_t size, SampleFormat* format) {
    if (size < kPlainFormatBytes) return "its format chunk is cut short";
    uint32_t tag = Little(bytes, 2);
    SampleFormat read;
    read.channels = static_cast<int>(Little(bytes + 2, 2));
    uint32_t rate = Little(bytes + 4, 4);
    uint32_t blockAlign = Little(bytes + 12, 2);
    read.bits = static_cast<int>(Little(bytes + 14, 2));
    if (tag == kExtensible) {
        if (size < kExtensibleFormatBytes) return "its extensible format chunk is cut short";
        if (std::memcmp(bytes + 26, kSubFormatTail, sizeof kSubFormatTail) != 0) {
            return "its samples are of a kind other than PCM or float";
        }
        tag = Little(bytes + 24, 2);
    }
    if (tag == kPcm && (read.bits == 8 || read.bits == 16 || read.bits == 24 || read.bits == 32)) {
        read.kind = SampleKind::Integer;
    } else if (tag == kFloat && (read.bits == 32 || read.bits == 64)) {
        read.kind = SampleKind::Float;
    } else {
        return "only PCM of 8, 16, 24 or 32 bits and 32- or 64-bit float are read here";
    }
    if (read.channels < 1 || read.channels > kMostChannels) {
        return std::to_string(read.channels) + " channels are not read here";
    }
    if (rate < kLowestRate || rate > kHighestRate) {
        return "sample rate " + std::to_string(rate) + " Hz is outside " +
               std::to_string(kLowestRate) + " to " + std::to_string(kHighestRate) + " Hz";
    }
    read.rate = static_cast<int>(rate);
    if (blockAlign != static_cast<uint32_t>(read.BytesPerFrame())) {
        return "its frames are not the size its samples make";
    }
    *format = read;
    return {};
}

void ToStereoFloat(const unsigned char* bytes, size_t frames, const SampleFormat& format,
                   float* stereo) {
    const size_t sampleBytes = static_cast<size_t>(format.bits / 8);
    const size_t frameBytes = static_cast<size_t>(format.BytesPerFrame());
    for (size_t i = 0; i < frames; ++i) {
        const unsigned char* frame = bytes + i * frameBytes;
        double left = Sample(frame, format);
        double right = format.channels == 1 ? left : Sample(frame + sampleBytes, format);
        stereo[2 * i] = static_cast<float>(left);
        stereo[2 * i + 1] = static_cast<float>(right);
    }
}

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
    const LONG wanted = static_cast<LONG>(std::min<DWORD>(chunk.cksize, sizeof bytes));
    if (mmioRead(file, reinterpret_cast<HPSTR>(bytes), wanted) != wanted) {
        *error = "its format chunk cannot be read";
        return nullptr;
    }
    SampleFormat format;
    *error = DecodeFormat(bytes, static_cast<size_t>(wanted), &format);
    if (!error->empty()) return nullptr;
    mmioAscend(file, &chunk, 0);
    chunk = {};
    chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
    if (MMRESULT r = mmioDescend(file, &chunk, &riff, MMIO_FINDCHUNK); r != MMSYSERR_NOERROR) {
        *error = Mmio("a WAV file without sound data", r);
        return nullptr;
    }
    const long long frames = chunk.cksize / static_cast<DWORD>(format.BytesPerFrame());
    std::unique_ptr<WaveInput> input(new WaveInput(file, format, frames));
    input->left_ = frames;
    return input;
}

std::unique_ptr<WaveInput> WaveInput::Open(const std::wstring& path, std::string* error) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        *error = "no such file";
        return nullptr;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        *error = "is a folder, not a sound file";
        return nullptr;
    }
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
    const size_t n = static_cast<size_t>(std::min<long long>(left_, static_cast<long long>(frames)));
    if (n == 0) return 0;
    const size_t bytes = n * static_cast<size_t>(format_.BytesPerFrame());
    bytes_.resize(bytes);
    const LONG got = mmioRead(file_, reinterpret_cast<HPSTR>(bytes_.data()), static_cast<LONG>(bytes));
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
