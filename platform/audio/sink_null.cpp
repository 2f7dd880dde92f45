// MIRELO_DEVICE_AUDIO=null: heard by nobody, but in real time.
#include "audio/sink.h"
#include "pacer.h"

namespace sim::audio {
namespace {

class NullSink : public Sink {
  public:
    explicit NullSink(int sampleRate) : pacer_(sampleRate) {}
    bool Play(const float*, size_t frames, std::string*) override {
        // Waits for the start of this block, not its end: the first call returns at once, and
        // after 480 frames at 48000 the next waits until 10 ms.
        pacer_.WaitFor(played_);
        played_ += frames;
        return true;
    }
    // Here `played_` is the end of the last block.
    void Finish() override { pacer_.WaitFor(played_); }

  private:
    Pacer pacer_;
    size_t played_ = 0;
};

}  // namespace

std::unique_ptr<Sink> OpenNullSink(int sampleRate) {
    return std::make_unique<NullSink>(sampleRate);
}

}  // namespace sim::audio
