// play [FILE]: FILE, or the device's demo sound, through the codec in real
// time to the device's output, following the driver's state as it changes.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/demo.h"
#include "audio/processor.h"
#include "audio/sink.h"
#include "core/device.h"
#include "interrupt.h"
#include "sound_file.h"
#include "tool.h"

namespace mirelo_device {
namespace {

// Where the frames come from: a file, or the demo in memory.
class Source {
  public:
    explicit Source(std::unique_ptr<SoundInput> file) : file_(std::move(file)) {}
    explicit Source(std::vector<float> demo) : demo_(std::move(demo)) {}

    int Rate() const { return file_ ? file_->Rate() : sim::audio::kDemoRate; }
    long long Frames() const {
        return file_ ? file_->Frames() : static_cast<long long>(demo_.size() / 2);
    }
    size_t Read(float* stereo, size_t frames) {
        if (file_) return file_->ReadFloat(stereo, frames);
        size_t left = demo_.size() / 2 - position_;
        size_t n = std::min(frames, left);
        std::copy_n(demo_.begin() + static_cast<long>(2 * position_), 2 * n, stereo);
        position_ += n;
        return n;
    }

  private:
    std::unique_ptr<SoundInput> file_;
    std::vector<float> demo_;
    size_t position_ = 0;
};

std::string Clock(long long frames, int rate) {
    long long seconds = frames / rate;
    char text[32];
    std::snprintf(text, sizeof(text), "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

// The terminal's width in columns; 80 when it does not say.
int TerminalColumns() {
    struct winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// The longest start of UTF-8 `text` that fits in `columns`, each character
// taken as one column wide (all the line's characters are).
std::string CutToColumns(const std::string& text, int columns) {
    int used = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (starts && used++ == columns) return text.substr(0, i);
    }
    return text;
}

// One line, rewritten in place about ten times a second, never wider than
// the terminal (a wrapped line could not be rewritten).
class Progress {
  public:
    Progress(long long total, int rate)
        : shown_(isatty(STDOUT_FILENO)), total_(total), rate_(rate) {}
    void Update(long long played) {
        if (!shown_ || played - last_ < rate_ / 10) return;
        last_ = played;
        std::string line = Clock(played, rate_) + " / " + Clock(total_, rate_) + "  " +
                           sim::audio::Describe(sim::wave::ReadState());
        // One column is left free: a line that fills the last one makes
        // some terminals wrap at once.
        line = CutToColumns(line, std::max(TerminalColumns() - 1, 1));
        std::printf("\r%s\x1b[K", line.c_str());
        std::fflush(stdout);
    }
    void End() {
        if (shown_ && last_ >= 0) std::printf("\n");
    }

  private:
    bool shown_;
    long long total_;
    int rate_;
    long long last_ = -1000000000;
};

// The device's output; where none was chosen and the host has none, the
// sound goes nowhere, which is worth a word.
std::unique_ptr<sim::audio::Sink> OpenOutput(int rate, std::string* error) {
    std::string warning;
    std::unique_ptr<sim::audio::Sink> sink;
    if (sim::device::Current().audio == sim::device::Audio::Default) {
        std::string why;
        sink = sim::audio::OpenHostSink(rate, &why);
        if (!sink) {
            warning = "no host audio output opens (" + why + "); the sound goes nowhere";
            sink = sim::audio::OpenNullSink(rate);
        }
    } else {
        sink = sim::audio::OpenSink(rate, &warning, error);
    }
    if (!warning.empty()) std::fprintf(stderr, "mirelo-device: %s\n", warning.c_str());
    return sink;
}

int PlayThrough(Source& source, const std::string& capture) {
    std::string error;
    std::unique_ptr<sim::audio::Sink> sink = OpenOutput(source.Rate(), &error);
    if (!sink) return Fail(capture + ": " + error);
    CatchInterrupts();
    sim::audio::Processor processor(source.Rate());
    std::vector<float> block(2 * processor.BlockFrames());
    Progress progress(source.Frames(), source.Rate());
    long long played = 0;
    while (!Interrupted()) {
        size_t frames = source.Read(block.data(), processor.BlockFrames());
        if (frames == 0) {
            sink->Finish();
            break;
        }
        processor.Process(block.data(), frames);
        if (!sink->Play(block.data(), frames, &error)) {
            progress.End();
            return Fail(capture + ": " + error);
        }
        played += static_cast<long long>(frames);
        progress.Update(played);
    }
    progress.End();
    // Stopped by Ctrl+C: the capture is closed whole, and the exit code says
    // how it ended, as a shell's tools do.
    return Interrupted() ? InterruptedExitCode() : kDone;
}

}  // namespace

int Play(const Args& args) {
    if (args.size() > 1) return WrongCount("play [FILE]", args.size());
    std::string capture = sim::device::Current().audioFile.string();
    if (args.empty()) {
        Source demo(sim::audio::DemoSound());
        return PlayThrough(demo, capture);
    }
    std::string error;
    std::unique_ptr<SoundInput> file = SoundInput::Open(args[0], &error);
    if (!file) return Fail(args[0] + ": " + error);
    Source source(std::move(file));
    return PlayThrough(source, capture);
}

}  // namespace mirelo_device
