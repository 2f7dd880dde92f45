// A panel for the drawing and stylus benchmarks: a fresh headless device
// with its own server, the skin beside the benchmark's executable, the
// sliders laid out and a full-screen dialog standing in for the main one.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "app/app.h"
#include "core/device.h"
#include "devserver/devserver.h"
#include "kernel/process.h"
#include "panel/sliders.h"
#include "skin/skin.h"
#include "user/screen_client.h"
#include "user/user.h"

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

// Dispatches what the program's loop would, through the dialog manager.
inline void Dispatch() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, 1)) {
        if (!IsDialogMessageW(MainDialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

// A device of the benchmark's own, headless, in a scratch home: the
// benchmark's process is a program of it, joined to its server as a
// program's main() joins it, with the panel on the screen. Made first thing
// in main(), while the process has one thread: the server is forked from it.
class PanelFixture {
  public:
    PanelFixture(int width, int height, DLGPROC procedure = QuietDialogProc) {
        char pattern[] = "/tmp/mirelo-bench-XXXXXX";
        home_ = mkdtemp(pattern);
        std::string size = std::to_string(width) + "x" + std::to_string(height);
        setenv("MIRELO_DEVICE_HOME", home_.c_str(), 1);
        setenv("MIRELO_DEVICE_VIDEO", "headless", 1);
        setenv("MIRELO_DEVICE_SCREEN", size.c_str(), 1);
        sim::device::InitFromEnvironment();
        sim::user::JoinDeviceServer(sim::devserver::Run);
        sim::kernel::StartProcess(0, nullptr);
        OpenBarePanel(procedure);
        Dispatch();
        sim::user::PublishToScreen();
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
