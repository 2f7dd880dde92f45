#include "screen_client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "control/control.h"
#include "control/session.h"
#include "core/device.h"
#include "core/path_text.h"
#include "core/program.h"
#include "display/display.h"
#include "display/tray.h"
#include "kernel/resources.h"
#include "protocol/messages.h"
#include "protocol/record.h"
#include "user_internal.h"
#include "window.h"

namespace sim::user {

BOOL ShowLocalWindow(HWND window, int command);
BOOL ForegroundLocalWindow(HWND window);

namespace {

// How long a call waits for its answer, as any request to another process
// of the device waits: a program stopped in a debugger holds up its caller
// this long at most. A call given up on still reaches its program, which
// carries it out once it goes on.
constexpr int kCallMs = 1000;

// A window's pixels in memory shared with the server.
struct SharedPixels {
    control::UniqueFd memory;
    uint8_t* map = nullptr;
    size_t size = 0;
    int width = 0;
    int height = 0;
    bool offered = false;  // the server has been sent the memory
    SharedPixels() = default;
    SharedPixels(const SharedPixels&) = delete;
    SharedPixels& operator=(const SharedPixels&) = delete;
    ~SharedPixels() {
        if (map != nullptr) ::munmap(map, size);
    }
};

control::Session g_session;
std::map<HWND, std::unique_ptr<SharedPixels>> g_pixels;
std::set<uint64_t> g_iconsSent;
protocol::State g_published;
protocol::State g_gathered;  // the next state, gathered over the one before last
bool g_everPublished = false;
// The inputs taken from the server, with their results once handled, to be
// acknowledged when the program is next idle.
std::vector<std::pair<uint32_t, std::shared_ptr<int32_t>>> g_handled;

uint64_t HandleValue(HWND window) {
    return reinterpret_cast<uintptr_t>(window);
}

// What the server is told of this program, filled into `s` over what it held
// before, so that a publish that changes nothing allocates nothing.
void Gather(protocol::State& s) {
    s.active = ActiveWindow();
    FillNavBar(s.bar);
    size_t count = 0;
    for (const Window* w : ZOrder()) {
        if (count == s.windows.size()) s.windows.emplace_back();
        protocol::Window& p = s.windows[count++];
        p.handle = w->handle;
        p.kind = w->kind;
        p.shown = w->Shown();
        p.disabled = w->disabled > 0;
        p.client = display::wm::Area{w->x, w->y, w->client.width, w->client.height};
        p.raised = w->raised;
        p.title = w->title;
    }
    s.windows.resize(count);
    s.box = OpenBox();
    s.menu = OpenMenu();
    s.tray.clear();
    for (const display::tray::Icon& icon : display::tray::Icons()) {
        s.tray.push_back(protocol::TrayIcon{icon.window, icon.id, icon.callbackMessage,
                                            reinterpret_cast<uintptr_t>(icon.icon)});
    }
}

uint8_t* PixelsOf(SharedPixels& shared) {
    return shared.map + protocol::kPixelsOffset;
}

// Memory for a window's pixels, all zero, to share with the server.
std::unique_ptr<SharedPixels> NewSharedPixels(int width, int height) {
    auto shared = std::make_unique<SharedPixels>();
    shared->width = width;
    shared->height = height;
    shared->size = protocol::SharedPixelsSize(width, height);
    // Sealed at its size: the server maps it without fear of a fault.
    shared->memory.Reset(::memfd_create("mirelo-window", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!shared->memory.Valid() ||
        ::ftruncate(shared->memory.Get(), static_cast<off_t>(shared->size)) != 0 ||
        ::fcntl(shared->memory.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) !=
            0) {
        return nullptr;
    }
    void* map =
        ::mmap(nullptr, shared->size, PROT_READ | PROT_WRITE, MAP_SHARED, shared->memory.Get(), 0);
    if (map == MAP_FAILED) return nullptr;
    shared->map = static_cast<uint8_t*>(map);
    return shared;
}

std::unique_ptr<SharedPixels> SharePixels(const Surface& client) {
    auto shared = NewSharedPixels(client.width, client.height);
    if (shared) std::memcpy(PixelsOf(*shared), client.Pixels(), client.Size());
    return shared;
}

void Offer(const Window* w, SharedPixels& shared) {
    g_session.Send(
        protocol::EncodeSurface({HandleValue(w->handle), w->client.width, w->client.height}),
        shared.memory.Get());
    shared.offered = true;
}

void CopyRows(SharedPixels& shared, const Surface& client, const RECT& r) {
    size_t stride = client.Stride();
    for (LONG y = r.top; y < r.bottom; ++y) {
        size_t at = stride * y + static_cast<size_t>(r.left) * 2;
        std::memcpy(PixelsOf(shared) + at, client.Pixels() + at,
                    static_cast<size_t>(r.right - r.left) * 2);
    }
}

RECT Clipped(const RECT& r, const Surface& s) {
    return RECT{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0),
                std::min<LONG>(r.right, s.width), std::min<LONG>(r.bottom, s.height)};
}

// The server is told only when it had taken every earlier damage.
void AddDamage(SharedPixels& shared, HWND handle, const RECT& r) {
    if (protocol::AddPendingDamage(shared.map, r)) {
        g_session.Send(protocol::EncodeDamage(HandleValue(handle)));
    }
}

void ShareSurface(Window* w, std::unique_ptr<SharedPixels>& shared) {
    shared = SharePixels(w->client);
    w->damage = RECT{};
    if (!shared) return;
    Offer(w, *shared);
    if (w->kind == WindowKind::Dialog) w->client.Borrow(PixelsOf(*shared));
}

// One shown window's pixels: shared afresh when its size changed, else the
// rows that changed. A dialog draws straight into its shared memory, so only
// the changed rows' place is sent; boxes and menus are drawn without a DC and
// are compared whole against what the server has.
void PublishPixels(Window* w) {
    Surface& client = w->client;
    if (client.width <= 0 || client.height <= 0) return;
    auto& shared = g_pixels[w->handle];
    if (!shared || shared->width != client.width || shared->height != client.height) {
        ShareSurface(w, shared);
        return;
    }
    if (!shared->offered) {
        // Drawn into the shared memory from the start: the server takes it whole.
        Offer(w, *shared);
        w->damage = RECT{};
        return;
    }
    RECT damage{};
    if (w->kind != WindowKind::Dialog) {
        if (std::memcmp(PixelsOf(*shared), client.Pixels(), client.Size()) != 0) {
            damage = w->ClientRect();
            CopyRows(*shared, client, damage);
        }
    } else if (!client.Borrows(PixelsOf(*shared))) {
        // Drawn afresh into memory of its own since it was shared.
        damage = w->ClientRect();
        client.Borrow(PixelsOf(*shared));
    } else {
        damage = Clipped(w->damage, client);
    }
    w->damage = RECT{};
    if (damage.left >= damage.right || damage.top >= damage.bottom) return;
    AddDamage(*shared, w->handle, damage);
}

void PublishIcons() {
    for (const display::tray::Icon& icon : display::tray::Icons()) {
        auto key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(icon.icon));
        const res::IconImage* image = res::IconOfHandle(icon.icon);
        if (image == nullptr || !g_iconsSent.insert(key).second) continue;
        std::string_view argb(reinterpret_cast<const char*>(image->argb.data()),
                              image->argb.size() * 4);
        g_session.Send(protocol::EncodeIcon({key, image->width, image->height, argb}));
    }
}

// A server that names another device than this program's (reached through
// a socket swapped meanwhile) is never joined.
void CheckWelcome(const protocol::Welcome& welcome) {
    if (welcome.device == protocol::ThisDevice()) return;
    std::fprintf(stderr, "%s: the server at %s serves another device\n", sim::ProgramName(),
                 device::PathForPeople(device::RunDirectory() / "screen.sock").c_str());
    std::exit(1);
}

// Waits, bounded, for the server's first message, its welcome with the
// screen's size; any message after it stays for the program's first wait.
void TakeWelcome() {
    constexpr int kWelcomeMs = 2000;
    long long deadline = control::NowMs() + kWelcomeMs;
    while (control::NowMs() < deadline) {
        pollfd entry{g_session.Fd(), POLLIN, 0};
        ::poll(&entry, 1, static_cast<int>(std::max(0LL, deadline - control::NowMs())));
        if (!g_session.Receive()) return;
        std::optional<std::string_view> payload = g_session.Next();
        if (!payload) continue;
        std::optional<protocol::Message> m = protocol::ParseMessage(*payload);
        std::optional<protocol::Welcome> welcome = m && m->type == protocol::Type::Welcome
                                                       ? protocol::DecodeWelcome(m->body)
                                                       : std::nullopt;
        if (welcome) CheckWelcome(*welcome);
        if (!welcome || !display::ApplyScreenSize(welcome->width, welcome->height, false)) {
            std::fprintf(stderr, "%s: the device's server gave no usable size; keeping %dx%d\n",
                         sim::ProgramName(), display::ScreenWidth(), display::ScreenHeight());
        }
        return;
    }
}

// One message from the server; false when it cannot be followed.
bool TakeMessage(std::string_view payload) {
    std::optional<protocol::Message> m = protocol::ParseMessage(payload);
    if (!m) return false;
    if (m->type == protocol::Type::Notice) {
        std::optional<protocol::Notice> notice = protocol::DecodeNotice(m->body);
        if (!notice) return false;
        display::Notice(notice->text, notice->exitCode);
        return true;
    }
    // An answer comes while its call waits; a late one, to a call that gave up, is let go.
    if (m->type == protocol::Type::Answer) return true;
    // The welcome of the server this program started, at the size it started.
    if (m->type == protocol::Type::Welcome) {
        std::optional<protocol::Welcome> welcome = protocol::DecodeWelcome(m->body);
        if (!welcome) return false;
        CheckWelcome(*welcome);
        return true;
    }
    if (m->type != protocol::Type::Input) return false;
    std::optional<protocol::Input> input = protocol::DecodeInput(m->body);
    if (!input) return false;
    auto result = std::make_shared<int32_t>(0);
    g_handled.emplace_back(m->serial, result);
    HandleScreenInput(*input, result);
    return true;
}

// A call another program makes on one of this program's windows, carried out
// and acknowledged at once; false for any other message.
bool CarryOutCall(const protocol::Message& m) {
    if (m.type != protocol::Type::Input) return false;
    std::optional<protocol::Input> input = protocol::DecodeInput(m.body);
    if (!input || (input->kind != protocol::InputKind::Show &&
                   input->kind != protocol::InputKind::Foreground)) {
        return false;
    }
    auto window = reinterpret_cast<HWND>(static_cast<uintptr_t>(input->window));
    BOOL result = input->kind == protocol::InputKind::Show ? ShowLocalWindow(window, input->x)
                                                           : ForegroundLocalWindow(window);
    g_session.Send(protocol::EncodeHandled(m.serial, result));
    return true;
}

void ForgetGoneWindows() {
    std::erase_if(g_pixels, [](const auto& entry) { return Find(entry.first) == nullptr; });
}

}  // namespace

bool ShareClientArea(Window* w, int width, int height) {
    if (!g_session.Open() || w->kind != WindowKind::Dialog) return false;
    std::unique_ptr<SharedPixels> shared = NewSharedPixels(width, height);
    if (!shared) return false;
    w->client.BorrowAsFound(width, height, PixelFormat::Rgb565, PixelsOf(*shared));
    g_pixels[w->handle] = std::move(shared);
    return true;
}

void PublishToScreen() {
    if (!g_session.Open()) return;
    for (Window* w : ZOrder()) {
        if (w->Shown()) PublishPixels(w);
    }
    ForgetGoneWindows();
    PublishIcons();
    Gather(g_gathered);
    if (g_everPublished && g_gathered == g_published) return;
    g_session.Send(protocol::EncodeState(g_gathered));
    std::swap(g_published, g_gathered);
    g_everPublished = true;
}

void JoinDeviceServer(int (*runServer)(int listenerFd)) {
    if (g_session.Open()) return;
    // A device whose screen can never be taken would run its program unseen:
    // the program is refused, as a device home that cannot be used is.
    if (!control::DisplayLockUsable()) std::exit(2);
    bool started = false;
    errno = 0;
    g_session = control::Session(control::JoinServer(runServer, &started));
    if (!g_session.Open()) {
        // Only the device's server shows the screen: a program without one
        // would run unseen, so it ends here, saying why and where.
        int reason = errno;
        std::string socket = (device::Current().home / "run" / "screen.sock").string();
        std::fprintf(stderr,
                     "%s: the device's server can be neither reached nor started at %s%s%s\n",
                     sim::ProgramName(), socket.c_str(), reason != 0 ? ": " : "",
                     reason != 0 ? std::strerror(reason) : "");
        std::fflush(nullptr);
        std::exit(1);
    }
    g_session.Send(protocol::EncodeHello(protocol::ThisDevice()));
    // A server that was there already tells the screen's size first, which
    // may have been turned: the program starts at that size.
    if (!started) TakeWelcome();
}

pid_t DeviceServer() {
    // The server holds the screen from the device's first shown window on;
    // before that, no program has a window to ask about.
    return control::DisplayOwner();
}

int ScreenSessionFd() {
    return g_session.Open() ? g_session.Fd() : -1;
}

void ServeScreenSession() {
    if (!g_session.Open()) return;
    bool open = g_session.Receive();
    while (std::optional<std::string_view> payload = g_session.Next()) {
        if (!TakeMessage(*payload)) {
            open = false;
            break;
        }
    }
    if (open) return;
    // The server has gone: the device is powered off.
    display::PowerOff();
}

std::optional<protocol::Answer> CallDeviceServer(const protocol::Call& call) {
    static uint32_t lastSerial = 0;
    if (!g_session.Open()) return std::nullopt;
    uint32_t serial = ++lastSerial;
    if (!g_session.Send(protocol::EncodeCall(serial, call))) return std::nullopt;
    std::optional<protocol::Answer> answer;
    long long deadline = control::NowMs() + kCallMs;
    while (!answer && control::NowMs() < deadline) {
        pollfd entry{g_session.Fd(), POLLIN, 0};
        ::poll(&entry, 1, static_cast<int>(std::max(0LL, deadline - control::NowMs())));
        // A server that has gone is found again by the message loop's next wait.
        if (!g_session.Receive()) return std::nullopt;
        while (std::optional<std::string_view> payload = g_session.Next()) {
            std::optional<protocol::Message> m = protocol::ParseMessage(*payload);
            if (m && m->type == protocol::Type::Answer) {
                // An answer to an earlier call that gave up waiting is let go.
                if (m->serial == serial) answer = protocol::DecodeAnswer(m->body);
            } else if (!m || !CarryOutCall(*m)) {
                TakeMessage(*payload);
            }
        }
    }
    return answer;
}

void LeaveDeviceServerForTesting() {
    // Dialogs drew into the memory shared with the server: they keep their
    // pixels in memory of their own, and are shared afresh with the next one.
    for (Window* w : ZOrder()) {
        if (w->client.width > 0 && w->client.height > 0) w->client = Surface(w->client);
    }
    g_session.Close();
    g_pixels.clear();
    g_iconsSent.clear();
    g_published = protocol::State{};
    g_gathered = protocol::State{};
    g_everPublished = false;
    g_handled.clear();
}

void AcknowledgeHandledInput() {
    for (const auto& [serial, result] : g_handled) {
        g_session.Send(protocol::EncodeHandled(serial, *result));
    }
    g_handled.clear();
}

}  // namespace sim::user
