// The headless screen: the composed picture stays in memory, for screenshots.
#include "backend.h"

namespace sim::display {
namespace {

class HeadlessBackend final : public Backend {
  public:
    void Present(const Surface&, const RECT&) override {}
    void Resize(int, int) override {}
    void Poll() override {}
    int EventFd() const override { return -1; }
    int WaitMs() const override { return -1; }
};

}  // namespace

std::unique_ptr<Backend> CreateHeadlessBackend() {
    return std::make_unique<HeadlessBackend>();
}

}  // namespace sim::display
