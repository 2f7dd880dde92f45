// play [FILE]: FILE, or the device's demo sound, through the codec in real
// time to the device's output, following the driver's state as it changes.
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/processor.h"
#include "audio/sink.h"
#include "core/device.h"
#include "interrupt.h"
#include "play_loop.h"
#include "sound_file.h"
#include "tool.h"

namespace mirelo_device {
namespace {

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

// The progress line, rewritten in place, never wider than the terminal (a
// wrapped line could not be rewritten).
void ShowOnTerminal(const std::string& line) {
    // One column is left free: a line that fills the last one makes some
    // terminals wrap at once.
    std::string cut = CutToColumns(line, std::max(TerminalColumns() - 1, 1));
    std::printf("\r%s\x1b[K", cut.c_str());
}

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

// The device's output; its messages name the capture file, if there is one.
class SinkOutput final : public PlayOutput {
  public:
    SinkOutput(std::unique_ptr<sim::audio::Sink> sink, std::string capture)
        : sink_(std::move(sink)), capture_(std::move(capture)) {}
    bool Ready(std::string*) override { return true; }
    bool Play(const float* stereo, size_t frames, std::string* error) override {
        if (sink_->Play(stereo, frames, error)) return true;
        *error = capture_ + ": " + *error;
        return false;
    }
    void Finish() override { sink_->Finish(); }

  private:
    std::unique_ptr<sim::audio::Sink> sink_;
    std::string capture_;
};

int PlayThrough(PlaySource& source, const std::string& capture) {
    std::string error;
    std::unique_ptr<sim::audio::Sink> sink = OpenOutput(source.Rate(), &error);
    if (!sink) return Fail(capture + ": " + error);
    SinkOutput output(std::move(sink), capture);
    CatchInterrupts();
    sim::audio::Processor processor(source.Rate());
    PlayProgress progress(source.Frames(), source.Rate(), isatty(STDOUT_FILENO), ShowOnTerminal);
    return PlayBlocks(source, processor, processor.BlockFrames(), output, progress);
}

}  // namespace

int Play(const Args& args) {
    if (args.size() > 1) return WrongCount("play [FILE]", args.size());
    std::string capture = sim::device::Current().audioFile.string();
    if (args.empty()) {
        PlaySource demo;
        return PlayThrough(demo, capture);
    }
    std::string error;
    std::unique_ptr<SoundInput> file = SoundInput::Open(args[0], &error);
    if (!file) return Fail(args[0] + ": " + error);
    // The capture would overwrite what is being played, as render refuses
    // an OUT that is its IN.
    struct stat target {};
    if (sim::device::Current().audio == sim::device::Audio::File &&
        stat(capture.c_str(), &target) == 0 && target.st_dev == file->Device() &&
        target.st_ino == file->Inode()) {
        return Fail(args[0] +
                    ": is the file MIRELO_DEVICE_AUDIO captures the sound into; "
                    "nothing played");
    }
    PlaySource source(file->Rate(), file->Frames(), [&](float* stereo, size_t frames) {
        return file->ReadFloat(stereo, frames);
    });
    return PlayThrough(source, capture);
}

}  // namespace mirelo_device
