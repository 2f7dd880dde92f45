// A panel set up in-process for the drawing and stylus benchmarks: a fresh
// headless device, the skin beside the benchmark's executable, the sliders
// laid out and a full-screen dialog standing in for the main one.
#pragma once

#include <stdlib.h>

#include <filesystem>

#include "app/app.h"
#include "core/device.h"
#include "display/display_testing.h"
#include "kernel/process.h"
#include "panel/sliders.h"
#include "skin/skin.h"

namespace bench {

inline INT_PTR CALLBACK QuietDialogProc(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

// A plain dialog template with no menu, class, title or controls.
struct BareTemplate {
    DLGTEMPLATE header;
    WORD menu = 0;
    WORD windowClass = 0;
    WORD title = 0;
};

// The skin loaded, the sliders laid out and a visible full-screen dialog of
// `procedure` as the main dialog.
inline void OpenBarePanel(DLGPROC procedure) {
    AppInstance = sim::kernel::OwnInstance();
    DetectDisplayScale();
    LoadSkin();
    LayoutSliders();
    static BareTemplate bare;
    bare.header.style = WS_VISIBLE;
    MainDialog = CreateDialogIndirectParamW(AppInstance, &bare.header, nullptr, procedure, 0);
}

class PanelFixture {
  public:
    PanelFixture(int width, int height, DLGPROC procedure = QuietDialogProc) {
        char pattern[] = "/tmp/mirelo-bench-XXXXXX";
        home_ = mkdtemp(pattern);
        sim::device::Config config;
        config.home = home_;
        config.screenWidth = width;
        config.screenHeight = height;
        config.framebufferWidth = width;
        sim::device::SetForTesting(config);
        sim::display::ResetForTesting();
        OpenBarePanel(procedure);
        sim::display::PumpUntilIdleForTesting();
    }
    ~PanelFixture() {
        ReleaseSkin();
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }

  private:
    std::filesystem::path home_;
};

}  // namespace bench
