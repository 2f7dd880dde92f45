#include "clients.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "control/fd.h"
#include "display/display.h"
#include "display/tray.h"
#include "input_queue.h"
#include "kernel/resources.h"

namespace sim::devserver {
namespace {

using protocol::Type;

// Programs served at once; more wait in the backlog until one ends.
constexpr size_t kMaxClients = 128;
// Connections taken in one turn of the server, however fast they come: a
// storm of connections is served a few at a time, between everything else.
constexpr size_t kAcceptsPerTurn = 8;
// Connections that have not said yet who they are (Hello): at most this many
// are held, the oldest closed for a newer one, and none for longer than
// kHelloMs.
constexpr size_t kMaxStrangers = 16;
constexpr long long kHelloMs = 1000;
constexpr size_t kMaxIconsPerClient = 64;
// What one program may send in one turn of the server, so that one that
// floods it is served in turn with the others, at its own pace.
constexpr size_t kReadBudget = 256u << 10;
// Surface memory the server maps, counted in screens' worth of pixels.
constexpr size_t kSurfaceScreensPerClient = 4;
constexpr size_t kSurfaceScreensInTotal = 64;

// The programs that said they changed pixels since their pixels were last taken.
std::vector<pid_t> g_damaged;
// Grows whenever a program's record or the set of programs changes.
uint64_t g_generation = 1;
// The server's count of the raises it saw.
uint64_t g_raiseClock = 0;

// Every program's session in one set that the kernel watches, so that a turn
// of the server costs the same however many programs wait quietly.
int Sessions() {
    static const int set = ::epoll_create1(EPOLL_CLOEXEC);
    return set;
}

void Watch(const Client& c) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = static_cast<uint64_t>(c.pid);
    ::epoll_ctl(Sessions(), EPOLL_CTL_ADD, c.session.Fd(), &event);
}

// A connection taken and not yet introduced: it is marked apart from the
// programs in the set by a high bit and its number.
constexpr uint64_t kStrangerMark = uint64_t{1} << 62;
struct Stranger {
    pid_t pid = 0;
    long long since = 0;
    control::Session session;
};
std::map<uint64_t, Stranger> g_strangers;  // by number, oldest first
uint64_t g_lastStranger = 0;

void Forget(std::map<uint64_t, Stranger>::iterator it) {
    ::epoll_ctl(Sessions(), EPOLL_CTL_DEL, it->second.session.Fd(), nullptr);
    g_strangers.erase(it);
}

void TakeStranger(pid_t pid, control::UniqueFd fd) {
    if (g_strangers.size() >= kMaxStrangers) Forget(g_strangers.begin());
    uint64_t number = ++g_lastStranger;
    Stranger& s = g_strangers[number];
    s.pid = pid;
    s.since = control::NowMs();
    s.session = control::Session(std::move(fd));
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kStrangerMark | number;
    ::epoll_ctl(Sessions(), EPOLL_CTL_ADD, s.session.Fd(), &event);
}

// The listening socket is in the same set, marked apart from every program,
// and watched only while the server takes more programs.
constexpr uint64_t kListenerMark = UINT64_MAX;
int g_listener = -1;
bool g_listenerWatched = false;

void WatchListenerWhileAccepting() {
    bool accepting = Clients().size() < kMaxClients;
    if (g_listener < 0 || accepting == g_listenerWatched) return;
    epoll_event event{};
    event.events = accepting ? uint32_t{EPOLLIN} : 0u;
    event.data.u64 = kListenerMark;
    ::epoll_ctl(Sessions(), EPOLL_CTL_MOD, g_listener, &event);
    g_listenerWatched = accepting;
}
size_t g_surfaceBytes = 0;  // of every program together

size_t ScreenBytes() {
    return protocol::SharedPixelsSize(display::ScreenWidth(), display::ScreenHeight());
}

size_t g_heldBytes = 0;  // records and icons of every program together

size_t BudgetScreen() {
    return std::max(ScreenBytes(), protocol::SharedPixelsSize(480, 640));
}

// Gives back what a program holds to the device's budget.
void Release(Client& c) {
    g_heldBytes -= c.recordBytes + c.iconBytes;
    c.recordBytes = 0;
    c.iconBytes = 0;
}

// Whether program `c` may hold `after` bytes where it held `before`, checked
// before anything is made of them. Past its share it is dropped; past the
// device's budget the programs that hold the most are dropped until it fits
// (itself, when it holds the most).
bool Admit(Client& c, size_t before, size_t after) {
    size_t mine = c.recordBytes + c.iconBytes - before + after;
    if (mine > HeldBytesPerClient()) {
        c.broken = true;
        return false;
    }
    while (g_heldBytes - before + after > HeldBytesInTotal()) {
        Client* most = nullptr;
        for (auto& [pid, other] : Clients()) {
            if (other->broken) continue;
            size_t held = other->recordBytes + other->iconBytes;
            if (most == nullptr || held > most->recordBytes + most->iconBytes) most = other.get();
        }
        if (most == nullptr || most == &c) {
            c.broken = true;
            return false;
        }
        most->broken = true;
        Release(*most);
    }
    g_heldBytes = g_heldBytes - before + after;
    return true;
}

RECT WindowArea(const Client& c, HWND handle, int width, int height) {
    for (const protocol::Window& w : c.state.windows) {
        if (w.handle == handle) {
            return RECT{w.client.x, w.client.y, w.client.x + w.client.width,
                        w.client.y + w.client.height};
        }
    }
    return RECT{0, 0, width, height};
}

bool OwnHandle(const Client& c, uint64_t handle) {
    return protocol::HandleOwner(handle) == static_cast<uint64_t>(c.pid);
}

// Only memory that cannot shrink under the mapping is taken, and only as
// much of it as the surface needs.
bool UsableMemory(int fd, size_t size) {
    struct stat info {};
    int seals = ::fcntl(fd, F_GET_SEALS);
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
           static_cast<size_t>(info.st_size) >= size && seals >= 0 && (seals & F_SEAL_SHRINK) != 0;
}

void ForgetSurface(Client& c, std::map<HWND, std::unique_ptr<Mirror>>::iterator it) {
    c.surfaceBytes -= it->second->size;
    g_surfaceBytes -= it->second->size;
    c.surfaces.erase(it);
}

void TakeSurface(Client& c, std::string_view body) {
    control::UniqueFd memory = c.session.TakeDescriptor();
    std::optional<protocol::SurfaceOffer> offer = protocol::DecodeSurface(body);
    if (!offer || !OwnHandle(c, offer->window)) {
        c.broken = true;
        return;
    }
    auto handle = reinterpret_cast<HWND>(static_cast<uintptr_t>(offer->window));
    size_t size = protocol::SharedPixelsSize(offer->width, offer->height);
    struct stat info {};
    bool known = memory.Valid() && ::fstat(memory.Get(), &info) == 0;
    if (auto old = c.surfaces.find(handle); old != c.surfaces.end()) {
        // The same memory at the same size again costs nothing: it is mapped.
        const Mirror& m = *old->second;
        if (known && m.size == size && m.fileSystem == info.st_dev && m.inode == info.st_ino &&
            m.copy.width == offer->width && m.copy.height == offer->height) {
            return;
        }
        ForgetSurface(c, old);
    }
    // A window beyond the bounds is not shown; the program goes on.
    if (c.surfaceBytes + size > kSurfaceScreensPerClient * ScreenBytes() ||
        g_surfaceBytes + size > kSurfaceScreensInTotal * ScreenBytes() || !memory.Valid() ||
        !UsableMemory(memory.Get(), size)) {
        return;
    }
    void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, memory.Get(), 0);
    if (map == MAP_FAILED) return;
    auto mirror = std::make_unique<Mirror>();
    mirror->map = static_cast<uint8_t*>(map);
    mirror->size = size;
    mirror->fileSystem = info.st_dev;
    mirror->inode = info.st_ino;
    mirror->copy.AllocateUnset(offer->width, offer->height, PixelFormat::Rgb565);
    protocol::TakePendingDamage(mirror->map);
    std::memcpy(mirror->copy.data.data(), mirror->map + protocol::kPixelsOffset,
                mirror->copy.data.size());
    c.surfaceBytes += size;
    g_surfaceBytes += size;
    c.surfaces[handle] = std::move(mirror);
    display::WindowPixelsChanged(WindowArea(c, handle, offer->width, offer->height));
}

// Copies the rows that the program changed since the last time.
void TakeDamage(Client& c, HWND handle, Mirror& mirror) {
    RECT d = protocol::TakePendingDamage(mirror.map);
    Surface& copy = mirror.copy;
    LONG left = std::max<LONG>(0, d.left), top = std::max<LONG>(0, d.top);
    LONG right = std::min<LONG>(copy.width, d.right),
         bottom = std::min<LONG>(copy.height, d.bottom);
    if (left >= right || top >= bottom) return;
    size_t stride = copy.Stride();
    for (LONG y = top; y < bottom; ++y) {
        size_t at = stride * y + static_cast<size_t>(left) * 2;
        std::memcpy(copy.data.data() + at, mirror.map + protocol::kPixelsOffset + at,
                    static_cast<size_t>(right - left) * 2);
    }
    RECT area = WindowArea(c, handle, copy.width, copy.height);
    display::WindowPixelsChanged(
        RECT{area.left + left, area.top + top, area.left + right, area.top + bottom});
}

void TakeIcon(Client& c, std::string_view body) {
    std::optional<protocol::IconPixels> pixels = protocol::DecodeIcon(body);
    if (!pixels) {
        c.broken = true;
        return;
    }
    if (c.icons.size() >= kMaxIconsPerClient || c.icons.count(pixels->key)) return;
    if (!Admit(c, 0, pixels->argb.size())) return;
    c.iconBytes += pixels->argb.size();
    res::IconImage icon;
    icon.width = pixels->width;
    icon.height = pixels->height;
    icon.argb.resize(pixels->argb.size() / 4);
    std::memcpy(icon.argb.data(), pixels->argb.data(), pixels->argb.size());
    c.icons[pixels->key] = res::AddIcon(std::move(icon));
}

void RemoveTray(const std::vector<protocol::TrayIcon>& icons) {
    for (const protocol::TrayIcon& icon : icons) display::tray::Remove(icon.window, icon.id);
}

void AddTray(const Client& c) {
    for (const protocol::TrayIcon& icon : c.state.tray) {
        NOTIFYICONDATA data{};
        data.cbSize = sizeof data;
        data.hWnd = icon.window;
        data.uID = icon.id;
        data.uFlags = NIF_MESSAGE | NIF_ICON;
        data.uCallbackMessage = icon.callbackMessage;
        auto found = c.icons.find(icon.icon);
        data.hIcon = found == c.icons.end() ? nullptr : found->second;
        display::tray::Add(data);
    }
}

void TakeState(Client& c, std::string_view body) {
    if (!Admit(c, c.recordBytes, body.size())) return;
    c.recordBytes = body.size();
    std::optional<protocol::State> state = protocol::DecodeState(body, c.pid);
    if (!state) {
        c.broken = true;
        return;
    }
    protocol::State old = std::move(c.state);
    c.state = std::move(*state);
    ++g_generation;
    // The z-order is the order in which the server saw raises.
    c.raises = protocol::StampRaises(c.raises, c.state.windows, &g_raiseClock);
    for (size_t i = 0; i < c.state.windows.size(); ++i) {
        c.state.windows[i].raised = c.raises[i].serverRaised;
    }
    if (!c.state.menu) c.menuClosed = false;
    for (auto it = c.surfaces.begin(); it != c.surfaces.end();) {
        auto next = std::next(it);
        bool listed = std::any_of(c.state.windows.begin(), c.state.windows.end(),
                                  [&](const protocol::Window& w) { return w.handle == it->first; });
        if (!listed) ForgetSurface(c, it);
        it = next;
    }
    // A window comes to the top when it is activated: the server's order of
    // raises orders the activations of every program too.
    c.activatedAt = 0;
    for (const protocol::Window& w : c.state.windows) {
        if (w.handle == c.state.active) c.activatedAt = w.raised;
    }
    if (c.state.tray != old.tray || c.state.windows != old.windows) {
        RemoveTray(old.tray);
        AddTray(c);
    }
}

void Apply(Client& c, std::string_view payload) {
    std::optional<protocol::Message> m = protocol::ParseMessage(payload);
    if (!m) {
        c.broken = true;
        return;
    }
    switch (m->type) {
        case Type::State:
            TakeState(c, m->body);
            break;
        case Type::Surface:
            TakeSurface(c, m->body);
            break;
        case Type::Icon:
            TakeIcon(c, m->body);
            break;
        case Type::Damage: {
            std::optional<uint64_t> window = protocol::DecodeDamage(m->body);
            if (!window || !OwnHandle(c, *window)) c.broken = true;
            if (std::find(g_damaged.begin(), g_damaged.end(), c.pid) == g_damaged.end()) {
                g_damaged.push_back(c.pid);
            }
            break;
        }
        case Type::Call: {
            std::optional<protocol::Call> call = protocol::DecodeCall(m->body);
            if (!call) {
                c.broken = true;
                break;
            }
            AnswerCall(c, m->serial, *call);
            break;
        }
        case Type::Handled: {
            std::optional<int32_t> result = protocol::DecodeHandled(m->body);
            if (!result) {
                c.broken = true;
                break;
            }
            InputHandled(c, m->serial, *result);
            break;
        }
        default:
            c.broken = true;  // the server's messages, never a program's
    }
}

void Remove(pid_t pid) {
    auto it = Clients().find(pid);
    if (it == Clients().end()) return;
    Client& c = *it->second;
    Release(c);
    ProgramGone(c);
    RemoveTray(c.state.tray);
    for (const auto& [key, icon] : c.icons) res::RemoveIcon(icon);
    while (!c.surfaces.empty()) ForgetSurface(c, c.surfaces.begin());
    ::epoll_ctl(Sessions(), EPOLL_CTL_DEL, c.session.Fd(), nullptr);
    Clients().erase(it);
    ++g_generation;
    WatchListenerWhileAccepting();
    // The program's own socket, which a killed program could not remove.
    control::RemoveSocketOf(pid);
}

// A program connects once; a second connection that introduces itself
// replaces the first.
Client& AddClient(pid_t pid, control::Session session) {
    static uint64_t lastId = 0;
    Remove(pid);
    auto c = std::make_unique<Client>();
    c->pid = pid;
    c->id = ++lastId;
    c->session = std::move(session);
    Watch(*c);
    Client& added = *c;
    Clients()[pid] = std::move(c);
    return added;
}

bool ServeOne(Client& c);

// A stranger's first message says which device it means to join: one that
// names this one is welcomed with the screen's size and served from then on
// as a program; anything else closes it.
void Introduce(std::map<uint64_t, Stranger>::iterator it) {
    Stranger& s = it->second;
    bool open = s.session.Receive(kReadBudget);
    std::optional<std::string_view> payload = s.session.Next();
    if (!payload) {
        if (!open) Forget(it);
        return;
    }
    std::optional<protocol::Message> m = protocol::ParseMessage(*payload);
    std::optional<protocol::DeviceName> device =
        m && m->type == Type::Hello ? protocol::DecodeHello(m->body) : std::nullopt;
    protocol::DeviceName ours = protocol::ThisDevice();
    if (!device || *device != ours) {
        Forget(it);
        return;
    }
    pid_t pid = s.pid;
    control::Session session = std::move(s.session);
    ::epoll_ctl(Sessions(), EPOLL_CTL_DEL, session.Fd(), nullptr);
    g_strangers.erase(it);
    Client& c = AddClient(pid, std::move(session));
    protocol::Welcome welcome{ours, display::ScreenWidth(), display::ScreenHeight()};
    if (!c.session.Post(protocol::EncodeWelcome(welcome)) || !ServeOne(c)) Remove(pid);
}

}  // namespace

size_t HeldBytesPerClient() {
    return kHeldScreensPerClient * BudgetScreen();
}

size_t HeldBytesInTotal() {
    return kHeldScreensInTotal * BudgetScreen();
}

size_t HeldBytes() {
    return g_heldBytes;
}

Mirror::~Mirror() {
    if (map != nullptr) ::munmap(map, size);
}

std::map<pid_t, std::unique_ptr<Client>>& Clients() {
    static std::map<pid_t, std::unique_ptr<Client>> clients;
    return clients;
}

Client* ClientOf(pid_t pid) {
    auto it = Clients().find(pid);
    return it == Clients().end() ? nullptr : it->second.get();
}

Client* OwnerOf(HWND window) {
    auto pid = static_cast<pid_t>(protocol::HandleOwner(reinterpret_cast<uintptr_t>(window)));
    Client* c = ClientOf(pid);
    if (c == nullptr) return nullptr;
    for (const protocol::Window& w : c->state.windows) {
        if (w.handle == window) return c;
    }
    return nullptr;
}

const std::vector<Placed>& ZOrder() {
    static std::vector<Placed> order;
    static uint64_t builtFor = 0;
    if (builtFor == g_generation && builtFor != 0) return order;
    order.clear();
    for (auto& [pid, c] : Clients()) {
        for (const protocol::Window& w : c->state.windows) order.push_back(Placed{c.get(), &w});
    }
    std::stable_sort(order.begin(), order.end(), [](const Placed& a, const Placed& b) {
        return a.window->raised > b.window->raised;
    });
    builtFor = g_generation;
    return order;
}

uint64_t Generation() {
    return g_generation;
}

bool AcceptSome(int listener) {
    bool took = false;
    for (size_t taken = 0; taken < kAcceptsPerTurn && Clients().size() < kMaxClients; ++taken) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            break;
        }
        control::UniqueFd owned(fd);
        took = true;
        pid_t pid = control::PeerOfOurUser(fd);
        if (pid == 0) continue;
        TakeStranger(pid, std::move(owned));
    }
    WatchListenerWhileAccepting();
    return took;
}

void CloseSilentStrangers() {
    long long now = control::NowMs();
    while (!g_strangers.empty() && now - g_strangers.begin()->second.since >= kHelloMs) {
        Forget(g_strangers.begin());
    }
}

int MsUntilStrangersExpire() {
    if (g_strangers.empty()) return -1;
    long long left = g_strangers.begin()->second.since + kHelloMs - control::NowMs();
    return static_cast<int>(std::max(0LL, left));
}

bool Waiting() {
    return !g_strangers.empty();
}

void WatchListener(int listener) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kListenerMark;
    if (::epoll_ctl(Sessions(), EPOLL_CTL_ADD, listener, &event) != 0) return;
    g_listener = listener;
    g_listenerWatched = true;
    WatchListenerWhileAccepting();
}

void AddClientForTesting(pid_t pid, control::UniqueFd fd) {
    AddClient(pid, control::Session(std::move(fd)));
}

void AddStrangerForTesting(pid_t pid, control::UniqueFd fd) {
    TakeStranger(pid, std::move(fd));
}

namespace {

// Takes what one program sent; false when it has gone or broke the protocol.
bool ServeOne(Client& c) {
    bool open = c.session.Receive(kReadBudget);
    while (!c.broken) {
        std::optional<std::string_view> payload = c.session.Next();
        if (!payload) break;
        Apply(c, *payload);
    }
    return open && !c.broken;
}

}  // namespace

void Serve(const std::vector<pid_t>& readable) {
    std::vector<pid_t> gone;
    for (pid_t pid : readable) {
        Client* c = ClientOf(pid);
        if (c != nullptr && !ServeOne(*c)) gone.push_back(pid);
    }
    // Output that the socket could not take at once goes as it makes room;
    // a program dropped for another's sake goes too.
    for (auto& [pid, c] : Clients()) {
        if (c->broken || (c->session.WantsWrite() && !c->session.Flush())) gone.push_back(pid);
    }
    for (pid_t pid : gone) Remove(pid);
}

int SessionsFd() {
    return Sessions();
}

void ServeReadySessions() {
    epoll_event events[64];
    int count = ::epoll_wait(Sessions(), events, 64, 0);
    std::vector<pid_t> readable;
    for (int i = 0; i < count; ++i) {
        uint64_t mark = events[i].data.u64;
        if (mark == kListenerMark) {
            AcceptSome(g_listener);
        } else if (mark & kStrangerMark) {
            auto it = g_strangers.find(mark & ~kStrangerMark);
            if (it != g_strangers.end()) Introduce(it);
        } else {
            readable.push_back(static_cast<pid_t>(mark));
        }
    }
    CloseSilentStrangers();
    Serve(readable);
}

void ServeAll() {
    std::vector<pid_t> all;
    for (const auto& [pid, c] : Clients()) all.push_back(pid);
    Serve(all);
}

bool DamageWaiting() {
    return !g_damaged.empty();
}

void TakeDamage(Client& c) {
    for (auto& [handle, mirror] : c.surfaces) TakeDamage(c, handle, *mirror);
}

// A program tells of damage only once the server has taken all it told of
// before, and before it says that it handled the input that caused it: so
// the programs that told are the ones with pixels to take.
void TakeAllDamage() {
    std::vector<pid_t> damaged;
    damaged.swap(g_damaged);
    for (pid_t pid : damaged) {
        if (Client* c = ClientOf(pid)) TakeDamage(*c);
    }
}

}  // namespace sim::devserver
