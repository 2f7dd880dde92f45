// The display's own state, shared by its files.
#pragma once

#include <memory>

#include "backend.h"
#include "core/surface.h"
#include "display/window_manager.h"
#include "sim/ce_api.h"

namespace sim::display {

struct ScreenState {
    bool sized = false;
    int width = 0;
    int height = 0;
    Surface surface;
    RECT composeDirty{};  // to compose again from the windows
    RECT presentDirty{};  // to present to the host
    RECT lastPresented{};
    bool claimed = false;
    bool owner = false;
    std::unique_ptr<Backend> backend;
};

ScreenState& State();
RECT FullScreen();
RECT LayerRect(const wm::Layer& layer);
// Composes what changed, without presenting it.
void ComposeNow();

// The requests the process that shows the screen answers (status, input,
// screenshot); registered when it claims the screen.
void RegisterDeviceVerbs();

void ResetScreenForTesting(bool owner);

}  // namespace sim::display
