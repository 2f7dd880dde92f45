#include "clients.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "control/fd.h"
#include "display/display.h"
#include "display/tray.h"
#include "kernel/resources.h"

namespace sim::devserver {
namespace {

namespace published = display::published;

constexpr size_t kMaxIconsPerClient = 64;
constexpr size_t kMaxSurfacesPerClient = 256;

bool g_damageWaiting = false;  // a program said that it changed pixels

RECT WindowArea(const Client& c, HWND handle, int width, int height) {
    for (const published::Window& w : c.state.windows) {
        if (w.handle == handle) return RECT{w.x, w.y, w.x + w.width, w.y + w.height};
    }
    return RECT{0, 0, width, height};
}

void TakeSurface(Client& c, const control::Request& m) {
    control::UniqueFd memory = c.session.TakeDescriptor();
    if (m.words.size() != 4 || !memory.Valid()) return;
    auto handle = reinterpret_cast<HWND>(std::strtoull(m.words[1].c_str(), nullptr, 10));
    int width = std::atoi(m.words[2].c_str());
    int height = std::atoi(m.words[3].c_str());
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return;
    if (c.surfaces.size() >= kMaxSurfacesPerClient && c.surfaces.count(handle) == 0) return;
    size_t size = published::SharedPixelsSize(width, height);
    // Only memory that cannot shrink under the mapping is taken.
    struct stat info {};
    int seals = ::fcntl(memory.Get(), F_GET_SEALS);
    if (::fstat(memory.Get(), &info) != 0 || static_cast<size_t>(info.st_size) < size ||
        seals < 0 || (seals & F_SEAL_SHRINK) == 0) {
        return;
    }
    void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, memory.Get(), 0);
    if (map == MAP_FAILED) return;
    auto mirror = std::make_unique<Mirror>();
    mirror->map = static_cast<uint8_t*>(map);
    mirror->size = size;
    mirror->copy.Allocate(width, height, PixelFormat::Rgb565);
    published::TakePendingDamage(mirror->map);
    std::memcpy(mirror->copy.data.data(), mirror->map + published::kPixelsOffset,
                mirror->copy.data.size());
    c.surfaces[handle] = std::move(mirror);
    display::WindowPixelsChanged(WindowArea(c, handle, width, height));
}

// Copies the rows that the program changed since the last time.
void TakeDamage(Client& c, HWND handle, Mirror& mirror) {
    RECT d = published::TakePendingDamage(mirror.map);
    Surface& copy = mirror.copy;
    LONG left = std::max<LONG>(0, d.left), top = std::max<LONG>(0, d.top);
    LONG right = std::min<LONG>(copy.width, d.right),
         bottom = std::min<LONG>(copy.height, d.bottom);
    if (left >= right || top >= bottom) return;
    size_t stride = copy.Stride();
    for (LONG y = top; y < bottom; ++y) {
        size_t at = stride * y + static_cast<size_t>(left) * 2;
        std::memcpy(copy.data.data() + at, mirror.map + published::kPixelsOffset + at,
                    static_cast<size_t>(right - left) * 2);
    }
    RECT area = WindowArea(c, handle, copy.width, copy.height);
    display::WindowPixelsChanged(
        RECT{area.left + left, area.top + top, area.left + right, area.top + bottom});
}

void TakeIcon(Client& c, const control::Request& m) {
    if (m.words.size() != 4 || c.icons.size() >= kMaxIconsPerClient) return;
    uint64_t key = std::strtoull(m.words[1].c_str(), nullptr, 10);
    if (c.icons.count(key)) return;
    auto icon =
        published::DecodeIcon(std::atoi(m.words[2].c_str()), std::atoi(m.words[3].c_str()), m.blob);
    if (icon) c.icons[key] = res::AddIcon(std::move(*icon));
}

void RemoveTray(const std::vector<published::TrayIcon>& icons) {
    for (const published::TrayIcon& icon : icons) display::tray::Remove(icon.window, icon.id);
}

void AddTray(const Client& c) {
    for (const published::TrayIcon& icon : c.state.tray) {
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

void TakeState(Client& c, const control::Request& m) {
    std::optional<published::State> state = published::Decode(m.blob);
    if (!state) return;
    published::State old = std::move(c.state);
    c.state = std::move(*state);
    std::erase_if(c.surfaces, [&](const auto& entry) {
        return std::none_of(c.state.windows.begin(), c.state.windows.end(),
                            [&](const published::Window& w) { return w.handle == entry.first; });
    });
    // A window comes to the top when it is activated: its program's clock
    // orders the activations of every program as it orders the z-order.
    c.activatedAt = 0;
    for (const published::Window& w : c.state.windows) {
        if (w.handle == c.state.active) c.activatedAt = w.raised;
    }
    if (c.state.tray != old.tray || c.state.windows != old.windows) {
        RemoveTray(old.tray);
        AddTray(c);
    }
}

void Apply(Client& c, const control::Request& m) {
    if (m.words.empty()) return;
    const std::string& verb = m.words[0];
    if (verb == "surface") TakeSurface(c, m);
    if (verb == "icon") TakeIcon(c, m);
    if (verb == "damage") g_damageWaiting = true;
    if (verb == "state") TakeState(c, m);
}

void Remove(pid_t pid) {
    auto it = Clients().find(pid);
    if (it == Clients().end()) return;
    RemoveTray(it->second->state.tray);
    Clients().erase(it);
}

pid_t PeerPid(int fd) {
    return control::PeerOfOurUser(fd);
}

}  // namespace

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
    for (auto& [pid, c] : Clients()) {
        for (const published::Window& w : c->state.windows) {
            if (w.handle == window) return c.get();
        }
    }
    return nullptr;
}

std::vector<Placed> ZOrder() {
    std::vector<Placed> all;
    for (auto& [pid, c] : Clients()) {
        for (const published::Window& w : c->state.windows) all.push_back(Placed{c.get(), &w});
    }
    std::stable_sort(all.begin(), all.end(), [](const Placed& a, const Placed& b) {
        return a.window->raised > b.window->raised;
    });
    return all;
}

void AcceptAll(int listener) {
    for (;;) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        control::UniqueFd owned(fd);
        pid_t pid = PeerPid(fd);
        if (pid == 0) continue;
        Remove(pid);  // a program connects once; a second connection replaces the first
        auto c = std::make_unique<Client>();
        c->pid = pid;
        c->session = control::Session(std::move(owned));
        Clients()[pid] = std::move(c);
    }
}

void Serve(pid_t pid) {
    Client* c = ClientOf(pid);
    if (c == nullptr) return;
    bool open = c->session.Receive();
    while (std::optional<control::Request> m = c->session.Next()) Apply(*c, *m);
    if (!open) Remove(pid);
}

void TakeDamage(Client& c) {
    for (auto& [handle, mirror] : c.surfaces) TakeDamage(c, handle, *mirror);
}

bool DamageWaiting() {
    return g_damageWaiting;
}

void TakeAllDamage() {
    g_damageWaiting = false;
    for (auto& [pid, c] : Clients()) TakeDamage(*c);
}

void ServeAll() {
    std::vector<pid_t> pids;
    for (const auto& [pid, c] : Clients()) pids.push_back(pid);
    for (pid_t pid : pids) Serve(pid);
}

}  // namespace sim::devserver
