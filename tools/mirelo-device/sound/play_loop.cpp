#include "play_loop.h"

#include <vector>

#include "words.h"

namespace mirelo_device {

int PlayBlocks(PlaySource& source, sim::audio::Processor& processor, size_t blockFrames,
               PlayOutput& output, PlayProgress& progress) {
    std::vector<float> block(2 * blockFrames);
    std::string error;
    long long played = 0;
    while (!Interrupted()) {
        if (!output.Ready(&error)) {
            progress.End();
            return Fail(error);
        }
        size_t frames = source.Read(block.data(), blockFrames);
        if (frames == 0) {
            output.Finish();
            break;
        }
        processor.Process(block.data(), frames);
        if (!output.Play(block.data(), frames, &error)) {
            progress.End();
            return Fail(error);
        }
        played += static_cast<long long>(frames);
        progress.Update(played);
    }
    progress.End();
    // Stopped by Ctrl+C: what was played is closed whole, and the exit code
    // says how it ended, as a shell's tools do.
    return Interrupted() ? InterruptedExitCode() : kDone;
}

}  // namespace mirelo_device
