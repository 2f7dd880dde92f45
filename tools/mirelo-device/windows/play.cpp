// play [FILE]: FILE, or the device's demo sound, through the codec in real
// time to the system's sound output, following the driver's state as it
// changes. A few short blocks are queued, each shaped just before it goes,
// so that a change is heard within about their length.
#include <windows.h>

#include <mmsystem.h>

#include <io.h>
#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "audio/processor.h"
#include "audio/wav_writer.h"
#include "play_loop.h"
#include "tool.h"
#include "wave_input.h"

namespace mirelo_device_windows {
namespace {

// Three blocks of two codec blocks (10 ms) each: 30 ms queued at most.
constexpr size_t kQueued = 3;
constexpr size_t kCodecBlocksPerBlock = 2;

// The progress line, written over the one before it on a console.
void ShowOnConsole(const std::string& line) {
    std::printf("\r%s   ", line.c_str());
}

// The system's wave output, 16-bit stereo, with its queue of blocks.
class Output final : public mirelo_device::PlayOutput {
  public:
    Output() : done_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~Output() {
        if (device_ != nullptr) {
            waveOutReset(device_);
            for (Block& block : blocks_) {
                if (block.prepared) waveOutUnprepareHeader(device_, &block.header, sizeof(WAVEHDR));
            }
            waveOutClose(device_);
        }
        if (done_ != nullptr) CloseHandle(done_);
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    bool Open(int rate, size_t blockFrames, std::string* error) {
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 2;
        format.nSamplesPerSec = static_cast<DWORD>(rate);
        format.wBitsPerSample = 16;
        format.nBlockAlign = 4;
        format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
        MMRESULT result = waveOutOpen(&device_, WAVE_MAPPER, &format,
                                      reinterpret_cast<DWORD_PTR>(done_), 0, CALLBACK_EVENT);
        if (result != MMSYSERR_NOERROR) {
            device_ = nullptr;
            *error = "the sound output cannot be opened (" + Describe(result) + ")";
            return false;
        }
        for (Block& block : blocks_) block.bytes.reserve(4 * blockFrames);
        return true;
    }

    // Finds a block whose sound has been played (or that was never queued),
    // waiting a while for one.
    bool Ready(std::string* error) override {
        for (int round = 0; round < 100; ++round) {
            for (size_t i = 0; i < kQueued; ++i) {
                if (!blocks_[i].queued || (blocks_[i].header.dwFlags & WHDR_DONE)) {
                    blocks_[i].queued = false;
                    free_ = i;
                    return true;
                }
            }
            WaitForSingleObject(done_, 50);
        }
        *error = "the sound output stopped taking sound";
        return false;
    }

    // Queues the sound in the block Ready found.
    bool Play(const float* stereo, size_t frames, std::string* error) override {
        Block& block = blocks_[free_];
        block.bytes.clear();
        sim::audio::PackSamples({16, false}, stereo, 2 * frames, &block.bytes);
        if (block.prepared) waveOutUnprepareHeader(device_, &block.header, sizeof(WAVEHDR));
        block.header = {};
        block.header.lpData = reinterpret_cast<LPSTR>(block.bytes.data());
        block.header.dwBufferLength = static_cast<DWORD>(4 * frames);
        MMRESULT result = waveOutPrepareHeader(device_, &block.header, sizeof(WAVEHDR));
        block.prepared = result == MMSYSERR_NOERROR;
        if (result == MMSYSERR_NOERROR)
            result = waveOutWrite(device_, &block.header, sizeof(WAVEHDR));
        if (result != MMSYSERR_NOERROR) {
            *error = "the sound output refuses the sound (" + Describe(result) + ")";
            return false;
        }
        block.queued = true;
        return true;
    }

    // Waits until every queued block has been played.
    void Finish() override {
        for (int round = 0; round < 200; ++round) {
            bool busy = false;
            for (Block& block : blocks_)
                busy |= block.queued && !(block.header.dwFlags & WHDR_DONE);
            if (!busy) return;
            WaitForSingleObject(done_, 50);
        }
    }

  private:
    struct Block {
        WAVEHDR header{};
        std::string bytes;
        bool prepared = false;
        bool queued = false;
    };

    static std::string Describe(MMRESULT result) {
        wchar_t text[MAXERRORLENGTH] = {};
        if (waveOutGetErrorTextW(result, text, MAXERRORLENGTH) != MMSYSERR_NOERROR || !text[0]) {
            return "the sound system's error " + std::to_string(result) + ", which has no text";
        }
        return Utf8(text);
    }

    HANDLE done_;
    HWAVEOUT device_ = nullptr;
    std::array<Block, kQueued> blocks_;
    size_t free_ = 0;
};

int PlayThrough(mirelo_device::PlaySource& source) {
    sim::audio::Processor processor(source.Rate());
    const size_t blockFrames = processor.BlockFrames() * kCodecBlocksPerBlock;
    std::string error;
    Output output;
    if (!output.Open(source.Rate(), blockFrames, &error)) return Fail(error);
    CatchInterrupts();
    mirelo_device::PlayProgress progress(source.Frames(), source.Rate(), _isatty(_fileno(stdout)),
                                         ShowOnConsole);
    return mirelo_device::PlayBlocks(source, processor, blockFrames, output, progress);
}

}  // namespace

int Play(const Args& args) {
    if (args.size() > 1) return WrongCount("play [FILE]", args.size());
    if (args.empty()) {
        mirelo_device::PlaySource demo;
        return PlayThrough(demo);
    }
    std::string error;
    std::unique_ptr<WaveInput> file = WaveInput::Open(Wide(args[0]), &error);
    if (!file) return Fail(args[0] + ": " + error);
    mirelo_device::PlaySource source(
        file->Format().rate, file->Frames(),
        [&](float* stereo, size_t frames) { return file->ReadStereo(stereo, frames); });
    return PlayThrough(source);
}

}  // namespace mirelo_device_windows
