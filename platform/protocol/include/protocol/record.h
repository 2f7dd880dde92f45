// What a program publishes of its part of the screen: its top-level windows
// with their places and z-order, its active window and what the navigation
// bar shows for it, its open message box and popup menu, and its tray icons.
// The program sends the whole record whenever it changes; the pixels travel
// in shared memory, not in the record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/window_manager.h"
#include "sim/ce_api.h"

namespace sim::protocol {

using display::wm::Area;
using Kind = display::wm::WindowKind;
using Window = display::wm::WindowRecord;

struct TrayIcon {
    HWND window = nullptr;
    UINT id = 0;
    UINT callbackMessage = 0;
    uint64_t icon = 0;  // the program's icon handle, 0 for none; its pixels go apart
    bool operator==(const TrayIcon&) const = default;
};

struct State {
    HWND active = nullptr;
    display::wm::NavBarState bar;
    std::vector<Window> windows;  // topmost first
    std::optional<display::wm::BoxInfo> box;
    std::optional<std::vector<display::wm::MenuItemInfo>> menu;
    std::vector<TrayIcon> tray;
    bool operator==(const State&) const;
};

// The State message's frame.
std::string EncodeState(const State& state);
// Null when the body is not a record within the bounds (messages.h), or
// when it names a window that is not of process `owner` (0: any process).
std::optional<State> DecodeState(std::string_view body, uint64_t owner = 0);

// A window's pixels in memory shared between its program and the server: a
// header, then the rows (5-6-5, top first, no padding). The header holds the
// damage that the server has not taken yet, so that a run of repaints costs
// one message for as long as the server is behind.
constexpr size_t kPixelsOffset = 64;
inline size_t SharedPixelsSize(int width, int height) {
    return kPixelsOffset + static_cast<size_t>(width) * static_cast<size_t>(height) * 2;
}
// Adds to the pending damage; true when none was pending before, which is
// when the server must be told.
bool AddPendingDamage(uint8_t* shared, const RECT& area);
// Takes the pending damage (empty when none) and leaves none.
RECT TakePendingDamage(uint8_t* shared);

// The device's monotonic clock in nanoseconds, the same in every process.
uint64_t MonotonicNow();

}  // namespace sim::protocol
