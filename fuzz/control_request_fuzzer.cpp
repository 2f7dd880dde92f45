// Requests from a peer to the process that shows the screen: the bytes of a
// control connection cut into frames, each request decoded and served as the
// display owner serves mirelo-device (status, tap, drag's moves, ok, key,
// rotate, menu-pick, screenshot, screen-size...), on a device showing one
// panel. Each input starts from the same fresh screen. A reply's status is 0,
// 1 or 2, and nothing crashes or hangs.
#include <cstdlib>
#include <string>
#include <vector>

#include "control/frame.h"
#include "display/display_testing.h"
#include "scratch_home.h"
#include "sim/ce_api.h"

namespace {

INT_PTR CALLBACK PanelProc(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

// A captioned dialog with the OK button, no controls, as the resource
// compiler lays out a template.
std::vector<uint8_t> PanelTemplate() {
    std::vector<uint8_t> bytes;
    auto word = [&](uint16_t w) {
        bytes.push_back(static_cast<uint8_t>(w & 0xFF));
        bytes.push_back(static_cast<uint8_t>(w >> 8));
    };
    auto dword = [&](uint32_t d) {
        word(static_cast<uint16_t>(d & 0xFFFF));
        word(static_cast<uint16_t>(d >> 16));
    };
    dword(0x10C80440 | DS_SETFONT);  // visible, caption, system menu, control
    dword(WS_EX_CAPTIONOKBTN);
    word(0);  // no controls
    word(0), word(0), word(360), word(396);
    word(0), word(0);  // no menu, the default class
    for (char16_t c : std::u16string(u"Panel")) word(c);
    word(0);
    word(8);
    for (char16_t c : std::u16string(u"System")) word(c);
    word(0);
    return bytes;
}

void FreshScreen() {
    static bool homeMade = false;
    if (!homeMade) {
        const std::filesystem::path& home = fuzz::Homes().Fresh();
        sim::device::Config config;
        config.home = home;
        config.video = sim::device::Video::Headless;
        sim::device::SetForTesting(config);
        homeMade = true;
    }
    sim::display::ResetForTesting();
    static const std::vector<uint8_t> panel = PanelTemplate();
    CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(panel.data()), nullptr,
                               PanelProc, 0);
    sim::display::PumpUntilIdleForTesting();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sim::control::FrameBuffer frames;
    frames.Append(reinterpret_cast<const char*>(data), size);
    FreshScreen();
    while (auto payload = frames.Next()) {
        auto request = sim::control::DecodeRequest(*payload);
        if (!request || request->words.empty()) continue;
        sim::control::Reply reply = sim::display::RunVerbForTesting(request->words);
        if (reply.status < 0 || reply.status > 2) std::abort();
        sim::display::PumpUntilIdleForTesting();
    }
    return 0;
}
