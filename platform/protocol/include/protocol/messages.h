// The session between a program and the device's server: every message
// either side may send, defined once for both. A message is one frame of the
// session (control/session.h) whose payload is a fixed header, the type and
// a serial number, then the type's fixed fields, little-endian, and at most
// one variable part, each bounded below. A decoder refuses anything else:
// a short or long body, a bound passed, a value off the screen's range.
//
// Program to server: Hello (the first message: the device it means to join),
// State (what it shows), Surface (a window's pixels in
// the memory passed along), Icon (a tray icon's pixels), Damage (pixels
// changed), Handled (input N has been handled, and its result), Call N (the
// device's windows asked for, or a call on another program's window).
// Server to program: Welcome (the answer to Hello: the device the server
// serves and the screen's size), Input N (stylus, keys, the bar's actions, the calls
// other programs make on its windows, the screen's size), Notice (what the
// screen said as it came up with this program's window), Answer N (to the
// program's call N).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/screen_size.h"
#include "display/window_manager.h"

namespace sim::protocol {

enum class Type : uint16_t {
    State = 1,
    Surface = 2,
    Icon = 3,
    Damage = 4,
    Handled = 5,
    Call = 6,
    Hello = 7,
    Input = 16,
    Notice = 17,
    Answer = 18,
    Welcome = 19,
};

// Bounds of what a message may hold.
constexpr size_t kMaxText = 4096;   // bytes of UTF-8 in one text field
constexpr size_t kMaxWindows = 64;  // windows, boxes and menus of one program
constexpr size_t kMaxMenuItems = 256;
constexpr size_t kMaxTrayIcons = 64;
constexpr int kMaxIconSide = 256;
// A window's place may lie off the screen, by at most one screen.
constexpr int kMinPosition = -device::kMaxScreenSide;
constexpr int kMaxPosition = 2 * device::kMaxScreenSide;

struct Message {
    Type type = Type::State;
    uint32_t serial = 0;
    std::string_view body;
};

// The session frame (its length header included) of one message.
std::string Frame(Type type, uint32_t serial, std::string_view body);
// The header of a payload; null when it is too short or of no known type.
std::optional<Message> ParseMessage(std::string_view payload);

enum class InputKind : uint8_t {
    Down,
    Move,
    Up,
    Escape,
    Dismiss,
    Pick,        // text: the item's
    Ok,          // the bar's ok: WM_COMMAND IDOK to the foreground window
    Post,        // window, message, wParam, lParam
    Show,        // window, command in x; the result is ShowWindow's
    Foreground,  // window; the result is SetForegroundWindow's
    Deactivate,  // window: another program's window took the foreground
    Resize,      // x, y: the screen's new size; message 1 when windows are told
};
constexpr uint8_t kLastInputKind = static_cast<uint8_t>(InputKind::Resize);

struct Input {
    InputKind kind = InputKind::Down;
    int32_t x = 0;
    int32_t y = 0;
    uint64_t window = 0;
    uint32_t message = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    std::string text;
    bool operator==(const Input&) const = default;
};
std::string EncodeInput(uint32_t serial, const Input& input);
std::optional<Input> DecodeInput(std::string_view body);

// A device is named by its run directory's file: the file system and the
// inode it is on. A program joins only the server of its own device.
struct DeviceName {
    uint64_t fileSystem = 0;
    uint64_t inode = 0;
    bool operator==(const DeviceName&) const = default;
};
// The device of this process: its run directory's name (zero when unusable).
DeviceName ThisDevice();
std::string EncodeHello(const DeviceName& device);
std::optional<DeviceName> DecodeHello(std::string_view body);

struct Welcome {
    DeviceName device;
    int width = 0;  // the screen's size, which may have been turned
    int height = 0;
    bool operator==(const Welcome&) const = default;
};
std::string EncodeWelcome(const Welcome& welcome);
// Null unless each side is 1 to device::kMaxScreenSide pixels.
std::optional<Welcome> DecodeWelcome(std::string_view body);

struct SurfaceOffer {
    uint64_t window = 0;
    int width = 0;
    int height = 0;
};
std::string EncodeSurface(const SurfaceOffer& offer);
// Null unless each side is 1 to device::kMaxScreenSide pixels.
std::optional<SurfaceOffer> DecodeSurface(std::string_view body);

struct IconPixels {
    uint64_t key = 0;  // the program's icon handle
    int width = 0;
    int height = 0;
    std::string_view argb;  // width x height pixels, 0xAARRGGBB little-endian
};
std::string EncodeIcon(const IconPixels& icon);
std::optional<IconPixels> DecodeIcon(std::string_view body);

std::string EncodeDamage(uint64_t window);
std::optional<uint64_t> DecodeDamage(std::string_view body);

std::string EncodeHandled(uint32_t serial, int32_t result);
std::optional<int32_t> DecodeHandled(std::string_view body);

struct Notice {
    int32_t exitCode = 0;
    std::string text;
};
std::string EncodeNotice(const Notice& notice);
std::optional<Notice> DecodeNotice(std::string_view body);

// What a program asks of the server about the device's windows.
enum class CallKind : uint8_t {
    Windows,     // every program's top-level windows, topmost first
    Show,        // ShowWindow(window, command) on another program's window
    Foreground,  // SetForegroundWindow(window)
};
constexpr uint8_t kLastCallKind = static_cast<uint8_t>(CallKind::Foreground);

struct Call {
    CallKind kind = CallKind::Windows;
    uint64_t window = 0;
    int32_t command = 0;
    bool operator==(const Call&) const = default;
};
std::string EncodeCall(uint32_t serial, const Call& call);
std::optional<Call> DecodeCall(std::string_view body);

struct ListedWindow {
    uint64_t handle = 0;
    bool shown = false;
    std::string title;  // UTF-8
    bool operator==(const ListedWindow&) const = default;
};

// Windows listed in one answer; an answer holds as many as fit its bound.
constexpr size_t kMaxListedWindows = 4096;
constexpr size_t kMaxAnswerBody = 512u << 10;

struct Answer {
    int32_t status = 0;  // 0: carried out; else `text` says why not
    int32_t result = 0;  // the call's result
    std::string text;
    std::vector<ListedWindow> windows;
    bool operator==(const Answer&) const = default;
};
std::string EncodeAnswer(uint32_t serial, const Answer& answer);
std::optional<Answer> DecodeAnswer(std::string_view body);

inline uint64_t HandleOwner(uint64_t handle) {
    return handle >> display::wm::kHandlePidShift;
}

}  // namespace sim::protocol
