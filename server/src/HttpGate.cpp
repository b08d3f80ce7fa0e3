#include "HttpGateConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>

namespace ledgora {

using Clock = GateClock;

namespace {

constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kMaxDrainBytes = 4 * 1024 * 1024;
constexpr auto kExpireInterval = std::chrono::milliseconds(100);

// An answer handed to a worker: the request comes from memory, the answer goes to the socket
// within the write deadline.
class GateStream : public httplib::Stream
{
public:
    GateStream(const std::string &request,
               int fd,
               const std::string &peer,
               int peerPort,
               const std::string &local,
               int localPort,
               Clock::time_point deadline)
        : m_request(request)
        , m_fd(fd)
        , m_peer(peer)
        , m_peerPort(peerPort)
        , m_local(local)
        , m_localPort(localPort)
        , m_deadline(deadline)
    {
    }

    bool is_readable() const override { return m_pos < m_request.size(); }
    bool is_writable() const override { return !m_failed; }

    ssize_t read(char *ptr, size_t size) override
    {
        const size_t n = std::min(size, m_request.size() - m_pos);
        std::memcpy(ptr, m_request.data() + m_pos, n);
        m_pos += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        if (m_failed)
            return -1;
        for (;;) {
            const ssize_t n = ::send(m_fd, ptr, size, MSG_NOSIGNAL);
            if (n >= 0)
                return n;
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                break;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{m_fd, POLLOUT, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
        }
        m_failed = true;
        return -1;
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        ip = m_peer;
        port = m_peerPort;
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        ip = m_local;
        port = m_localPort;
    }
    socket_t socket() const override { return m_fd; }

    bool failed() const { return m_failed; }

private:
    const std::string &m_request;
    size_t m_pos = 0;
    int m_fd;
    std::string m_peer;
    int m_peerPort;
    std::string m_local;
    int m_localPort;
    Clock::time_point m_deadline;
    bool m_failed = false;
};

// cpp-httplib hands every accepted socket to its task queue; this one passes it straight on to
// the gate, so the accepting thread never waits.
class InlineQueue : public httplib::TaskQueue
{
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};
std::string addressText(const sockaddr_storage &addr, int &port)
{
    char buf[INET6_ADDRSTRLEN] = {0};
    if (addr.ss_family == AF_INET) {
        const auto *a = reinterpret_cast<const sockaddr_in *>(&addr);
        ::inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto *a = reinterpret_cast<const sockaddr_in6 *>(&addr);
        ::inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
        port = ntohs(a->sin6_port);
    }
    return buf;
}
} // namespace

using gate::sendBestEffort;
using gate::trimmed;

std::string clientAddressOf(const std::string &peer,
                            const std::string &forwardedFor,
                            const std::vector<std::string> &trustedProxies)
{
    auto trusted = [&](const std::string &a) {
        return std::find(trustedProxies.begin(), trustedProxies.end(), a) != trustedProxies.end();
    };
    if (!trusted(peer) || forwardedFor.empty())
        return peer;
    // Each proxy appends the address it saw; the rightmost untrusted entry is the client.
    size_t end = forwardedFor.size();
    while (true) {
        const auto comma = forwardedFor.rfind(',', end == 0 ? 0 : end - 1);
        const size_t start = comma == std::string::npos ? 0 : comma + 1;
        const std::string entry = trimmed(forwardedFor.substr(start, end - start));
        const bool plausible = !entry.empty() && entry.size() <= 45
                               && entry.find_first_not_of("0123456789abcdefABCDEF.:") == std::string::npos;
        if (!plausible)
            return peer;
        if (!trusted(entry))
            return entry;
        if (comma == std::string::npos)
            return peer;
        end = comma;
    }
}

GatedServer::GatedServer(GateLimits limits, GateErrorWriter errorWriter)
    : m_limits(std::move(limits))
    , m_errorWriter(std::move(errorWriter))
{
    m_limits.workers = std::max(1, m_limits.workers);
    m_limits.maxBusyWorkersPerClient = std::max(1, m_limits.maxBusyWorkersPerClient);
    new_task_queue = [] { return new InlineQueue; };
}

GatedServer::~GatedServer()
{
    stopGate();
}

void GatedServer::startGate()
{
    // The listening socket's backlog, so that a burst of connections waits for the gate
    // instead of being dropped.
    if (svr_sock_ != INVALID_SOCKET)
        ::listen(svr_sock_, SOMAXCONN);
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = m_wake;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &ev);
    m_gate = std::thread([this] { gateLoop(); });
    for (int i = 0; i < m_limits.workers; ++i)
        m_workers.emplace_back([this] { workerLoop(); });
}

void GatedServer::stopGate()
{
    {
        std::lock_guard lock(m_readyMutex);
        m_workersStopping = true;
    }
    m_readyCv.notify_all();
    for (auto &t : m_workers)
        t.join();
    m_workers.clear();
    {
        std::lock_guard lock(m_inboxMutex);
        m_stopping = true;
    }
    if (m_wake >= 0) {
        const uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one);
    }
    if (m_gate.joinable())
        m_gate.join();
    if (m_epoll >= 0)
        ::close(m_epoll);
    if (m_wake >= 0)
        ::close(m_wake);
    m_epoll = m_wake = -1;
}

bool GatedServer::process_and_close_socket(socket_t sock)
{
    {
        std::lock_guard lock(m_inboxMutex);
        if (m_stopping || m_wake < 0) {
            ::close(sock);
            return false;
        }
        m_accepted.push_back(sock);
    }
    const uint64_t one = 1;
    (void)!::write(m_wake, &one, sizeof one);
    return true;
}

// --- the gate thread --------------------------------------------------------------------------

void GatedServer::gateLoop()
{
    epoll_event events[128];
    auto nextExpire = Clock::now() + kExpireInterval;
    for (;;) {
        const int n = ::epoll_wait(m_epoll, events, 128, static_cast<int>(kExpireInterval.count()));
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == m_wake) {
                uint64_t count;
                (void)!::read(m_wake, &count, sizeof count);
                continue;
            }
            auto it = m_connections.find(fd);
            if (it != m_connections.end())
                readable(*it->second);
        }
        std::vector<int> accepted;
        std::vector<std::pair<Connection *, bool>> finished;
        bool stopping;
        {
            std::lock_guard lock(m_inboxMutex);
            accepted.swap(m_accepted);
            finished.swap(m_finished);
            stopping = m_stopping;
        }
        for (auto &[c, keep] : finished)
            returned(*c, keep && !stopping);
        for (int fd : accepted) {
            if (stopping)
                ::close(fd);
            else
                adopt(fd);
        }
        if (stopping) {
            while (!m_connections.empty())
                close(*m_connections.begin()->second);
            return;
        }
        if (Clock::now() >= nextExpire) {
            expire();
            nextExpire = Clock::now() + kExpireInterval;
        }
    }
}

void GatedServer::arm(Connection &c)
{
    if (c.inEpoll)
        return;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.fd = c.fd;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, c.fd, &ev) == 0)
        c.inEpoll = true;
}

void GatedServer::adopt(int fd)
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    std::string peer, local;
    int peerPort = 0, localPort = 0;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        peer = addressText(addr, peerPort);
    len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        local = addressText(addr, localPort);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    const bool proxy = std::find(m_limits.trustedProxies.begin(), m_limits.trustedProxies.end(), peer)
                       != m_limits.trustedProxies.end();
    // Room is made by closing the longest-idle keep-alive connection (of this client when it is
    // the one over its share); without one to close, the newcomer is turned away.
    bool room = true;
    if (!proxy && m_perPeer[peer] >= m_limits.maxConnectionsPerClient)
        room = evictIdle(peer);
    if (room && static_cast<int>(m_connections.size()) >= m_limits.maxConnections)
        room = evictIdle("");
    if (!room) {
        if (m_perPeer[peer] == 0)
            m_perPeer.erase(peer);
        static const std::string body =
            R"({"code":"too_many_connections","message":"Too many connections; try again shortly"})";
        sendBestEffort(fd,
                       "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nRetry-After: 1\r\n"
                       "Connection: close\r\nContent-Length: "
                           + std::to_string(body.size()) + "\r\n\r\n" + body);
        ::close(fd);
        return;
    }
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->peer = peer;
    c->peerPort = peerPort;
    c->local = local;
    c->localPort = localPort;
    c->lastActive = Clock::now();
    c->deadline = c->lastActive + m_limits.idleTimeout;
    m_perPeer[peer]++;
    Connection &ref = *c;
    m_connections.emplace(fd, std::move(c));
    arm(ref);
}

bool GatedServer::evictIdle(const std::string &peer)
{
    // The longest-idle keep-alive connection; without one, the request head that has been
    // arriving the longest (it is slow, and would be cut off at its deadline anyway).
    Connection *idle = nullptr;
    Connection *stalled = nullptr;
    for (auto &[fd, c] : m_connections) {
        if (!peer.empty() && c->peer != peer)
            continue;
        if (c->state == Connection::State::Idle && c->in.empty()) {
            if (!idle || c->lastActive < idle->lastActive)
                idle = c.get();
        } else if (c->state == Connection::State::Head || c->state == Connection::State::Draining) {
            if (!stalled || c->deadline < stalled->deadline)
                stalled = c.get();
        }
    }
    Connection *victim = idle ? idle : stalled;
    if (!victim)
        return false;
    close(*victim);
    return true;
}

void GatedServer::readable(Connection &c)
{
    using State = Connection::State;
    char buf[kReadChunk];
    if (c.state == State::Draining) {
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n > 0)
            c.drained += size_t(n);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR) || c.drained > kMaxDrainBytes)
            close(c);
        return;
    }
    if (c.state != State::Idle && c.state != State::Head && c.state != State::Body)
        return;
    const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n == 0) {
        close(c); // the client went away, between requests or in the middle of one
        return;
    }
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            close(c);
        return;
    }
    c.in.append(buf, size_t(n));
    c.lastActive = Clock::now();
    advance(c);
}

void GatedServer::close(Connection &c)
{
    if (c.inEpoll)
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, c.fd, nullptr);
    ::close(c.fd);
    m_bufferedBodies -= c.reserved;
    auto peer = m_perPeer.find(c.peer);
    if (peer != m_perPeer.end() && --peer->second <= 0)
        m_perPeer.erase(peer);
    m_connections.erase(c.fd);
}

void GatedServer::expire()
{
    using State = Connection::State;
    const auto now = Clock::now();
    std::vector<Connection *> late;
    for (auto &[fd, c] : m_connections)
        if ((c->state == State::Idle || c->state == State::Head || c->state == State::Body
             || c->state == State::Draining)
            && now >= c->deadline)
            late.push_back(c.get());
    for (Connection *c : late) {
        if (c->state == State::Idle || c->state == State::Draining)
            close(*c);
        else
            refuse(*c, 408, "request_timeout", "The request did not arrive in time");
    }
}

void GatedServer::returned(Connection &c, bool keep)
{
    m_bufferedBodies -= c.reserved;
    c.reserved = 0;
    c.served++;
    if (!keep) {
        close(c);
        return;
    }
    c.resetRequest();
    c.state = Connection::State::Idle;
    c.lastActive = Clock::now();
    c.deadline = c.lastActive + m_limits.idleTimeout;
    arm(c);
    if (!c.in.empty())
        advance(c); // a pipelined request arrived with the previous one
}

// --- workers ----------------------------------------------------------------------------------

GatedServer::Connection *GatedServer::nextReady()
{
    std::unique_lock lock(m_readyMutex);
    for (;;) {
        if (m_workersStopping)
            return nullptr;
        // Clients take turns; one that already has its share of workers busy waits.
        for (size_t i = 0; i < m_rotation.size(); ++i) {
            const size_t at = (m_rotationPos + i) % m_rotation.size();
            ClientQueue &q = m_clients[m_rotation[at]];
            if (q.busy >= m_limits.maxBusyWorkersPerClient)
                continue;
            Connection *c = q.ready.front();
            q.ready.pop_front();
            q.busy++;
            if (q.ready.empty()) {
                m_rotation.erase(m_rotation.begin() + long(at));
                m_rotationPos = m_rotation.empty() ? 0 : at % m_rotation.size();
            } else {
                m_rotationPos = (at + 1) % m_rotation.size();
            }
            return c; // stays Queued for the gate until the worker hands it back
        }
        m_readyCv.wait(lock);
    }
}

void GatedServer::workerLoop()
{
    while (Connection *c = nextReady())
        serve(*c);
}

void GatedServer::serve(Connection &c)
{
    bool keep = false;
    try {
        GateStream stream(c.request, c.fd, c.peer, c.peerPort, c.local, c.localPort,
                          Clock::now() + m_limits.writeTimeout);
        bool clientClosed = false;
        const bool ok = process_request(stream, c.closeAfter, clientClosed, nullptr);
        keep = ok && !clientClosed && !c.closeAfter && !stream.failed();
    } catch (const std::exception &e) {
        std::cerr << "error: answering a request: " << e.what() << "\n";
    }
    {
        std::lock_guard lock(m_readyMutex);
        auto it = m_clients.find(c.clientKey);
        if (it != m_clients.end() && --it->second.busy <= 0 && it->second.ready.empty())
            m_clients.erase(it);
    }
    m_readyCv.notify_one();
    {
        std::lock_guard lock(m_inboxMutex);
        m_finished.emplace_back(&c, keep);
    }
    const uint64_t one = 1;
    (void)!::write(m_wake, &one, sizeof one);
}

} // namespace ledgora
