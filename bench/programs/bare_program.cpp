// A program of the device that shows nothing: it starts as every program does
// (same libraries, same process entry) and waits in its message loop, where
// it answers the device's requests. The start-up benchmark measures against it.
#include "sim/ce_api.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) == 1) DispatchMessageW(&msg);
    return 0;
}
