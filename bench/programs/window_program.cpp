// A program of the device that shows one dialog under the bar and does
// nothing else: the benchmarks fill a device with programs of it. With
// WINDOW_PROGRAM_WINDOWS=N it has N top-level windows: the shown one and
// N - 1 hidden.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/ce_api.h"

namespace {

INT_PTR CALLBACK Quiet(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// A visible dialog with a caption of its own and no controls.
std::vector<uint8_t> Template(bool visible) {
    std::vector<uint8_t> bytes;
    auto word = [&](uint16_t v) {
        bytes.push_back(static_cast<uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    };
    const uint32_t style = visible ? 0x10C80040u   // visible, caption, system menu, set font
                                   : 0x00C80040u;  // the same, hidden
    word(style & 0xFFFF), word(style >> 16);
    word(0), word(0);
    word(0), word(0), word(0), word(240), word(320);
    word(0), word(0);
    for (char c : std::string("Window")) word(static_cast<uint16_t>(c));
    word(0);
    word(8);
    for (char c : std::string("System")) word(static_cast<uint16_t>(c));
    word(0);
    return bytes;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    const char* count = std::getenv("WINDOW_PROGRAM_WINDOWS");
    int windows = count != nullptr ? std::atoi(count) : 1;
    std::vector<uint8_t> hidden = Template(false);
    for (int i = 1; i < windows; ++i) {
        if (CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(hidden.data()),
                                       nullptr, Quiet, 0) == nullptr) {
            return 1;
        }
    }
    std::vector<uint8_t> bytes = Template(true);
    HWND dialog = CreateDialogIndirectParamW(
        nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), nullptr, Quiet, 0);
    if (dialog == nullptr) return 1;
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) == 1) {
        if (!IsDialogMessageW(dialog, &msg)) DispatchMessageW(&msg);
    }
    return 0;
}
