// The serving side of the control channel: one listening socket per process,
// non-blocking connections served from Pump on the user-interface thread.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "control/control.h"
#include "control/fd.h"
#include "control/session.h"
#include "core/program.h"
#include "frame.h"
#include "server.h"

namespace sim::control {
namespace {

// Connections served at once. When all are taken, a new one takes the place
// of the one silent longest; when none is silent, more wait in the backlog.
constexpr size_t kMaxConnections = 64;
// Connections taken in one turn, however fast they come.
constexpr size_t kAcceptsPerTurn = 8;
constexpr long long kSilentMs = kSilentConnectionMs;
// What one read of a connection takes at most, so that every connection is
// served in turn however fast one of them sends.
constexpr size_t kReadChunk = 64u << 10;

struct Connection {
    UniqueFd fd;
    FrameBuffer in{kMaxRequestFrame};
    std::string out;
    size_t outSent = 0;
    bool awaiting = false;  // a request was handed out and has no reply yet
    PendingId pending = 0;
    bool ended = false;   // the client sent all it will; what arrived is still served
    long long heard = 0;  // when it was taken, or last answered
};

// Owes nothing, has nothing to serve, and asked nothing for a while.
bool Silent(const Connection& connection, long long now) {
    return !connection.awaiting && connection.out.empty() && !connection.in.HasFrame() &&
           now - connection.heard >= kSilentMs;
}

// An ended connection is closed once it owes nothing and has nothing to serve.
bool Finished(const Connection& connection) {
    return connection.ended && !connection.awaiting && connection.out.empty() &&
           !connection.in.HasFrame();
}

struct Server {
    pid_t pid = 0;
    UniqueFd runDir;  // where the socket was made, even if the device changes since
    UniqueFd listener;
    std::map<uint64_t, Connection> connections;
    std::map<PendingId, uint64_t> pending;  // reply owed -> connection
    std::vector<std::pair<PendingId, Reply>> idle;
    uint64_t nextId = 1;
};

Server& State() {
    static Server server;
    return server;
}

std::map<std::string, Handler>& Handlers() {
    static std::map<std::string, Handler> handlers;
    return handlers;
}

void CloseConnection(uint64_t id) {
    Server& server = State();
    auto it = server.connections.find(id);
    if (it == server.connections.end()) return;
    if (it->second.awaiting) server.pending.erase(it->second.pending);
    server.connections.erase(it);
}

// Sends as much of the queued output as the socket takes now.
bool WriteSome(Connection& connection) {
    while (connection.outSent < connection.out.size()) {
        ssize_t sent =
            ::send(connection.fd.Get(), connection.out.data() + connection.outSent,
                   connection.out.size() - connection.outSent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        connection.outSent += static_cast<size_t>(sent);
    }
    connection.out.clear();
    connection.outSent = 0;
    return true;
}

// Reads what has arrived; false when the connection broke (an error, or
// framing that cannot be followed).
bool ReadSome(Connection& connection) {
    for (;;) {
        size_t room = std::min(kReadChunk, connection.in.Room());
        if (room == 0) return true;  // a whole frame waits to be served first
        char* into = connection.in.Reserve(room);
        ssize_t got = ::recv(connection.fd.Get(), into, room, MSG_DONTWAIT);
        connection.in.Commit(got > 0 ? static_cast<size_t>(got) : 0);
        if (got > 0) {
            if (connection.in.Broken()) return false;
            if (static_cast<size_t>(got) < room) return true;
            continue;
        }
        if (got == 0) {
            connection.ended = true;
            return true;
        }
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

bool SameUser(int fd) {
    return PeerOfOurUser(fd) != 0;
}

void CloseSilent() {
    std::vector<uint64_t> silent;
    long long now = NowMs();
    for (auto& [id, connection] : State().connections) {
        if (Silent(connection, now)) silent.push_back(id);
    }
    for (uint64_t id : silent) CloseConnection(id);
}

// Milliseconds until the next connection turns silent (-1: none will).
int MsUntilSilent() {
    long long first = -1;
    for (auto& [id, connection] : State().connections) {
        if (connection.awaiting || !connection.out.empty()) continue;
        long long at = connection.heard + kSilentMs;
        if (first < 0 || at < first) first = at;
    }
    return first < 0 ? -1 : static_cast<int>(std::max(0LL, first - NowMs()));
}

// Makes room for a new connection: the one that has waited longest since it
// last asked anything, when it owes nothing.
bool MakeRoom() {
    Server& server = State();
    if (server.connections.size() < kMaxConnections) return true;
    uint64_t quietest = 0;
    long long since = 0;
    for (auto& [id, connection] : server.connections) {
        if (connection.awaiting || !connection.out.empty() || connection.in.HasFrame()) continue;
        if (quietest == 0 || connection.heard < since) {
            quietest = id;
            since = connection.heard;
        }
    }
    if (quietest == 0) return false;
    CloseConnection(quietest);
    return true;
}

bool RoomForMore() {
    Server& server = State();
    if (server.connections.size() < kMaxConnections) return true;
    for (auto& [id, connection] : server.connections) {
        if (!connection.awaiting && connection.out.empty() && !connection.in.HasFrame()) {
            return true;
        }
    }
    return false;
}

void AcceptSome() {
    Server& server = State();
    for (size_t taken = 0; taken < kAcceptsPerTurn && MakeRoom(); ++taken) {
        int fd = ::accept4(server.listener.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        UniqueFd owned(fd);
        if (!SameUser(fd)) continue;  // closes it: only the home's owner reaches the device
        Connection connection;
        connection.fd = std::move(owned);
        connection.heard = NowMs();
        server.connections.emplace(server.nextId++, std::move(connection));
    }
}

// One poll over the listener, the connections and the caller's descriptors.
void PollOnce(int waitMs, const std::vector<int>& extraFds, bool* woke) {
    Server& server = State();
    bool listening = ServerActive();
    std::vector<pollfd> fds;
    std::vector<uint64_t> ids;
    if (listening) {
        CloseSilent();
        int silent = MsUntilSilent();
        if (silent >= 0 && (waitMs < 0 || silent < waitMs)) waitMs = silent;
        fds.push_back({server.listener.Get(), static_cast<short>(RoomForMore() ? POLLIN : 0), 0});
        for (auto& [id, connection] : server.connections) {
            short events = connection.ended || connection.in.Room() == 0 ? 0 : POLLIN;
            if (!connection.out.empty()) events |= POLLOUT;
            if (events == 0) continue;  // an ended client would report a hang-up forever
            fds.push_back({connection.fd.Get(), events, 0});
            ids.push_back(id);
        }
    }
    size_t firstExtra = fds.size();
    for (int fd : extraFds) fds.push_back({fd, POLLIN, 0});
    size_t starter = fds.size();
    if (ServerStarterFd() >= 0) fds.push_back({ServerStarterFd(), POLLIN, 0});
    if (::poll(fds.data(), fds.size(), waitMs) <= 0) return;

    for (size_t i = firstExtra; i < starter; ++i) {
        if (fds[i].revents != 0) *woke = true;
    }
    if (starter < fds.size() && fds[starter].revents != 0) TakeBackServerStarter();
    if (!listening) return;
    for (size_t i = 0; i < ids.size(); ++i) {
        short revents = fds[i + 1].revents;
        if (revents == 0) continue;
        auto it = server.connections.find(ids[i]);
        if (it == server.connections.end()) continue;
        Connection& connection = it->second;
        bool alive = true;
        if (!connection.ended && (revents & (POLLIN | POLLHUP | POLLERR))) {
            alive = ReadSome(connection);
        }
        if (alive && (revents & (POLLOUT | POLLHUP | POLLERR))) alive = WriteSome(connection);
        if (!alive) CloseConnection(ids[i]);
    }
    if (fds[0].revents & POLLIN) AcceptSome();
}

void Dispatch(PendingId pending, const std::optional<Request>& request) {
    if (!request || request->words.empty()) {
        Complete(pending, Reply{2, "malformed request", {}});
        return;
    }
    auto it = Handlers().find(request->words[0]);
    if (it == Handlers().end()) {
        Complete(pending, Reply{2, "unknown verb: " + request->words[0], {}});
        return;
    }
    Handler handler = it->second;  // the handler may register others meanwhile
    handler(*request, pending);
}

void CloseFinished() {
    std::vector<uint64_t> finished;
    for (auto& [id, connection] : State().connections) {
        if (Finished(connection)) finished.push_back(id);
    }
    for (uint64_t id : finished) CloseConnection(id);
}

// Hands each connection's next whole request to its handler. Handlers may
// re-enter Pump or Complete, so connections are looked up again by id.
bool DispatchReady() {
    Server& server = State();
    std::vector<uint64_t> ids;
    for (auto& [id, connection] : server.connections) {
        if (!connection.awaiting) ids.push_back(id);
    }
    bool served = false;
    for (uint64_t id : ids) {
        auto it = server.connections.find(id);
        if (it == server.connections.end() || it->second.awaiting) continue;
        std::optional<std::string_view> payload = it->second.in.Next();
        if (!payload) continue;
        PendingId pending = server.nextId++;
        it->second.awaiting = true;
        it->second.pending = pending;
        server.pending[pending] = id;
        served = true;
        Dispatch(pending, DecodeRequest(*payload));
    }
    CloseFinished();
    return served;
}

void RegisterBuiltins() {
    RegisterHandler("ping", [](const Request&, PendingId pending) {
        Complete(pending, Reply{0, "ok", {}});
    });
}

}  // namespace

bool ServerActive() {
    return State().listener.Valid() && State().pid == ::getpid();
}

std::string SocketName(pid_t pid) {
    return std::to_string(pid) + ".sock";
}

void StartServer() {
    if (ServerActive()) return;
    static const bool removedAtExit = (std::atexit(StopServer), true);
    (void)removedAtExit;
    Server& server = State();
    server = Server{};  // a fork's inherited state is not ours to serve
    RegisterBuiltins();
    int dir = RunDirectoryFd();
    if (dir < 0) return;
    RemoveStaleSockets();

    std::string name = SocketName(::getpid());
    ::unlinkat(dir, name.c_str(), 0);  // left by an ended process that had our id
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_un address{};
    if (!fd.Valid() || !RunSocketAddress(name, &address)) return;
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.Get(), 64) != 0) {
        std::fprintf(stderr, "%s: cannot listen on the device's control socket\n",
                     sim::ProgramName());
        return;
    }
    server.pid = ::getpid();
    server.runDir.Reset(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
    server.listener = std::move(fd);
    RemoveOnSignal(dir, name.c_str());
}

void StopServer() {
    Server& server = State();
    bool active = ServerActive();
    if (active) ::unlinkat(server.runDir.Get(), SocketName(server.pid).c_str(), 0);
    server = Server{};
    // What a killed process left, its server's included, goes with this one.
    if (active) RemoveStaleSockets();
}

void RemoveSocketOf(pid_t pid) {
    int dir = RunDirectoryFd();
    if (dir >= 0 && pid > 0 && pid != ::getpid()) ::unlinkat(dir, SocketName(pid).c_str(), 0);
}

void RegisterHandler(const std::string& verb, Handler handler) {
    Handlers()[verb] = std::move(handler);
}

void Complete(PendingId pending, Reply reply) {
    Server& server = State();
    auto owed = server.pending.find(pending);
    if (owed == server.pending.end()) return;  // its connection has gone
    uint64_t id = owed->second;
    server.pending.erase(owed);
    auto it = server.connections.find(id);
    if (it == server.connections.end()) return;
    it->second.awaiting = false;
    it->second.pending = 0;
    it->second.heard = NowMs();
    if (it->second.out.empty()) {
        it->second.out = EncodeReply(reply);
    } else {
        it->second.out += EncodeReply(reply);
    }
    if (!WriteSome(it->second) || Finished(it->second)) CloseConnection(id);
}

void CompleteWhenIdle(PendingId pending, Reply reply) {
    State().idle.emplace_back(pending, std::move(reply));
}

void FlushIdle() {
    std::vector<std::pair<PendingId, Reply>> ready;
    ready.swap(State().idle);
    for (auto& [pending, reply] : ready) Complete(pending, std::move(reply));
}

void Pump(int timeoutMs, const std::vector<int>& extraFds, bool* wake) {
    if (wake != nullptr) *wake = false;
    if (ServerActive() && DispatchReady()) return;
    long long deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
    for (;;) {
        int waitMs = -1;
        if (deadline >= 0) waitMs = static_cast<int>(std::max(0LL, deadline - NowMs()));
        bool woke = false;
        PollOnce(waitMs, extraFds, &woke);
        bool served = ServerActive() && DispatchReady();
        if (woke && wake != nullptr) *wake = true;
        if (woke || served) return;
        if (deadline >= 0 && NowMs() >= deadline) return;
    }
}

}  // namespace sim::control
