// What the device's server asks of a program: input for its windows, to
// publish what it shows now, and to know that another program's window took
// the foreground.
#include <cstdlib>
#include <string>
#include <vector>

#include "control/control.h"
#include "core/text.h"
#include "display/display.h"
#include "screen_client.h"
#include "user_internal.h"
#include "window.h"

namespace sim::user {
namespace {

void CompleteWhenHandled(control::PendingId pending, bool done) {
    control::CompleteWhenIdle(pending, control::Reply{done ? 0 : 1, {}, {}});
}

bool ParseNumber(const std::string& word, long long* out) {
    char* end = nullptr;
    *out = std::strtoll(word.c_str(), &end, 10);
    return !word.empty() && *end == '\0';
}

bool StylusInput(const std::vector<std::string>& w) {
    long long x = 0, y = 0;
    if (w.size() != 4 || !ParseNumber(w[2], &x) || !ParseNumber(w[3], &y)) return false;
    Stylus kind = w[1] == "down" ? Stylus::Down : w[1] == "move" ? Stylus::Move : Stylus::Up;
    user::StylusEvent(kind, static_cast<int>(x), static_cast<int>(y));
    return true;
}

bool PostInput(const std::vector<std::string>& w) {
    long long handle = 0, message = 0, wParam = 0, lParam = 0;
    if (w.size() != 6 || !ParseNumber(w[2], &handle) || !ParseNumber(w[3], &message) ||
        !ParseNumber(w[4], &wParam) || !ParseNumber(w[5], &lParam)) {
        return false;
    }
    return PostToWindow(reinterpret_cast<HWND>(static_cast<uintptr_t>(handle)),
                        static_cast<UINT>(message), static_cast<WPARAM>(wParam),
                        static_cast<LPARAM>(lParam));
}

bool PickInput(const std::vector<std::string>& w) {
    if (w.size() < 3) return false;
    std::string text = w[2];
    for (size_t i = 3; i < w.size(); ++i) text += " " + w[i];
    return PickMenuItem(FromUtf8(text));
}

void OnInput(const control::Request& r, control::PendingId pending) {
    const std::vector<std::string>& w = r.words;
    const std::string kind = w.size() > 1 ? w[1] : std::string();
    bool done = false;
    if (kind == "down" || kind == "move" || kind == "up") done = StylusInput(w);
    if (kind == "escape") done = (EscapeKey(), true);
    if (kind == "dismiss") done = DismissBox();
    if (kind == "pick") done = PickInput(w);
    if (kind == "ok") done = PressOk();
    if (kind == "post") done = PostInput(w);
    CompleteWhenHandled(pending, done);
}

void OnSync(const control::Request&, control::PendingId pending) {
    PublishToScreen();
    control::Complete(pending, control::Reply{0, {}, {}});
}

// Another program's window became the device's foreground.
void OnDeactivate(const control::Request& r, control::PendingId pending) {
    long long handle = 0;
    if (r.words.size() == 2 && ParseNumber(r.words[1], &handle)) {
        HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(handle));
        RunOnMessageLoop([window] {
            if (ActiveWindow() == window) Activate(nullptr);
        });
    }
    control::Complete(pending, control::Reply{0, {}, {}});
}

}  // namespace

namespace {

// What the screen had to say as it came up with this program's window: said
// on this program's standard error, and for a refusal the program ends with
// its exit code.
void OnNotice(const control::Request& r, control::PendingId pending) {
    int exitCode = r.words.size() > 1 ? std::atoi(r.words[1].c_str()) : 0;
    control::Complete(pending, control::Reply{0, {}, {}});
    display::Notice(r.blob, exitCode);
}

}  // namespace

void RegisterScreenRequests() {
    control::RegisterHandler("screen-input", OnInput);
    control::RegisterHandler("screen-sync", OnSync);
    control::RegisterHandler("screen-deactivate", OnDeactivate);
    control::RegisterHandler("screen-notice", OnNotice);
}

}  // namespace sim::user
