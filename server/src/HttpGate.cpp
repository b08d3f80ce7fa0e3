#include "HttpGate.h"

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

using Clock = std::chrono::steady_clock;

struct GatedServer::Connection
{
    enum class State { Idle, Head, Body, Queued, Busy, Draining };

    int fd = -1;
    std::string peer;
    int peerPort = 0;
    std::string local;
    int localPort = 0;
    State state = State::Idle;
    bool inEpoll = false;
    std::string in;      // received bytes not yet taken by a request
    size_t scanFrom = 0; // where the search for the end of the head goes on
    Clock::time_point deadline;
    Clock::time_point lastActive;
    int served = 0;
    size_t drained = 0;

    // The request being read.
    std::string method;
    std::string target;
    httplib::Headers headers;
    std::string normalizedHead; // request line and the headers passed on, each with CRLF
    bool chunked = false;
    bool inTrailers = false;
    size_t trailerLines = 0;
    size_t contentLength = 0;
    std::string chunkBody;
    bool expectContinue = false;
    bool closeAfter = false;
    size_t reserved = 0; // bytes counted against the budget of buffered bodies
    std::string clientKey;

    // The complete request, read by a worker.
    std::string request;

    void resetRequest()
    {
        method.clear();
        target.clear();
        headers.clear();
        normalizedHead.clear();
        chunked = false;
        inTrailers = false;
        trailerLines = 0;
        contentLength = 0;
        chunkBody.clear();
        expectContinue = false;
        closeAfter = false;
        request.clear();
        request.shrink_to_fit();
        scanFrom = 0;
    }
};

namespace {

constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kMaxChunkSizeLine = 1024;
constexpr size_t kMaxDrainBytes = 4 * 1024 * 1024;
constexpr auto kDrainTime = std::chrono::seconds(2);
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

const char *reason(int status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
    }
}

bool isTokenChar(unsigned char c)
{
    return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

std::string lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trimmed(const std::string &s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

void sendBestEffort(int fd, const std::string &data)
{
    size_t off = 0;
    while (off < data.size()) {
        const ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0)
            return;
        off += size_t(n);
    }
}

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

void GatedServer::advance(Connection &c)
{
    using State = Connection::State;
    if (c.state == State::Idle) {
        // Empty lines before a request line are ignored, as HTTP/1.1 asks.
        size_t skip = 0;
        while (skip + 1 < c.in.size() && c.in[skip] == '\r' && c.in[skip + 1] == '\n')
            skip += 2;
        c.in.erase(0, skip);
        if (c.in.empty() || c.in == "\r")
            return;
        c.state = State::Head;
        c.deadline = Clock::now() + m_limits.headTimeout;
    }
    if (c.state == State::Head) {
        const auto end = c.in.find("\r\n\r\n", c.scanFrom);
        if (end == std::string::npos) {
            c.scanFrom = c.in.size() > 3 ? c.in.size() - 3 : 0;
            if (c.in.find("\r\n") == std::string::npos && c.in.size() > m_limits.maxRequestLine)
                refuse(c, 414, "request_uri_too_long", "The request line is longer than 8 KiB");
            else if (c.in.size() > m_limits.maxHeadBytes)
                refuse(c, 431, "request_header_fields_too_large", "The request head is larger than 32 KiB");
            return;
        }
        if (end + 4 > m_limits.maxHeadBytes) {
            refuse(c, 431, "request_header_fields_too_large", "The request head is larger than 32 KiB");
            return;
        }
        if (!parseHead(c, end))
            return;
        c.in.erase(0, end + 4);
        c.state = State::Body;
        c.deadline = Clock::now() + m_limits.bodyTimeout;
        if (c.expectContinue && c.in.empty() && (c.chunked || c.contentLength > 0))
            sendBestEffort(c.fd, "HTTP/1.1 100 Continue\r\n\r\n");
    }
    if (c.state == State::Body) {
        if (c.chunked) {
            const int r = advanceChunked(c);
            if (r > 0)
                complete(c, std::move(c.chunkBody));
            else if (r == 0 && c.in.size() > m_limits.maxBodyBytes + m_limits.maxHeadBytes)
                refuse(c, 413, "request_too_large", "The request body is larger than 1 MiB");
            return;
        }
        if (c.in.size() >= c.contentLength) {
            std::string body = c.in.substr(0, c.contentLength);
            c.in.erase(0, c.contentLength);
            complete(c, std::move(body));
        }
    }
}

bool GatedServer::parseHead(Connection &c, size_t headEnd)
{
    const std::string head = c.in.substr(0, headEnd);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= head.size()) {
        const auto eol = head.find("\r\n", start);
        lines.push_back(head.substr(start, eol == std::string::npos ? std::string::npos : eol - start));
        if (eol == std::string::npos)
            break;
        start = eol + 2;
    }
    const std::string &requestLine = lines.front();
    if (requestLine.size() > m_limits.maxRequestLine) {
        refuse(c, 414, "request_uri_too_long", "The request line is longer than 8 KiB");
        return false;
    }
    const auto sp1 = requestLine.find(' ');
    const auto sp2 = sp1 == std::string::npos ? sp1 : requestLine.find(' ', sp1 + 1);
    if (sp1 != std::string::npos && sp2 != std::string::npos) {
        c.method = requestLine.substr(0, sp1);
        c.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    }
    const std::string version = sp2 == std::string::npos ? "" : requestLine.substr(sp2 + 1);
    bool lineOk = !c.method.empty() && !c.target.empty()
                  && std::all_of(c.method.begin(), c.method.end(), [](char ch) { return isTokenChar(ch); })
                  && std::none_of(c.target.begin(), c.target.end(),
                                  [](char ch) { return static_cast<unsigned char>(ch) <= 0x20 || ch == 0x7f; });
    if (!lineOk) {
        refuse(c, 400, "bad_request", "The request line could not be read");
        return false;
    }
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        refuse(c, version.rfind("HTTP/", 0) == 0 ? 505 : 400, "bad_request", "Only HTTP/1.1 and HTTP/1.0 are spoken here");
        return false;
    }
    if (lines.size() - 1 > m_limits.maxHeaderLines) {
        refuse(c, 431, "request_header_fields_too_large", "The request has more than 100 header lines");
        return false;
    }

    static const std::vector<std::string> dropped = {"transfer-encoding", "content-length", "expect", "range",
                                                     lower(kRowRangeHeader), "remote_addr", "remote_port",
                                                     "local_addr", "local_port"};
    std::string transferEncoding, contentLength, connection, forwardedFor, range;
    bool hasLength = false, hasEncoding = false, hasRange = false;
    c.normalizedHead = requestLine + "\r\n";
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (line.size() > m_limits.maxHeaderLine) {
            refuse(c, 431, "request_header_fields_too_large", "A request header line is longer than 8 KiB");
            return false;
        }
        const auto colon = line.find(':');
        const bool bad = line.empty() || line[0] == ' ' || line[0] == '\t' || colon == std::string::npos || colon == 0
                         || line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos
                         || !std::all_of(line.begin(), line.begin() + long(colon), [](char ch) { return isTokenChar(ch); });
        if (bad) {
            refuse(c, 400, "bad_request", "A request header line could not be read");
            return false;
        }
        const std::string name = line.substr(0, colon);
        const std::string value = trimmed(line.substr(colon + 1));
        const std::string key = lower(name);
        c.headers.emplace(name, value);
        if (key == "transfer-encoding") {
            hasEncoding = true;
            transferEncoding += (transferEncoding.empty() ? "" : ",") + value;
        } else if (key == "content-length") {
            if (hasLength && value != contentLength) {
                refuse(c, 400, "bad_request", "Conflicting Content-Length headers");
                return false;
            }
            hasLength = true;
            contentLength = value;
        } else if (key == "connection") {
            connection += "," + lower(value);
        } else if (key == "x-forwarded-for") {
            forwardedFor += (forwardedFor.empty() ? "" : ",") + value;
        } else if (key == "expect") {
            c.expectContinue = lower(value) == "100-continue";
        } else if (key == "range") {
            hasRange = true;
            range = value;
        }
        if (std::find(dropped.begin(), dropped.end(), key) == dropped.end())
            c.normalizedHead += name + ": " + value + "\r\n";
    }
    if (hasRange)
        c.normalizedHead += std::string(kRowRangeHeader) + ": " + range + "\r\n";

    if (hasEncoding) {
        if (hasLength) {
            refuse(c, 400, "bad_request", "A request cannot have both Content-Length and Transfer-Encoding");
            return false;
        }
        if (lower(trimmed(transferEncoding)) != "chunked") {
            refuse(c, 501, "not_implemented", "Only the chunked transfer encoding is supported");
            return false;
        }
        c.chunked = true;
    } else if (hasLength) {
        if (contentLength.empty() || contentLength.size() > 18
            || contentLength.find_first_not_of("0123456789") != std::string::npos) {
            refuse(c, 400, "bad_request", "The Content-Length header is not a number");
            return false;
        }
        const unsigned long long length = std::stoull(contentLength);
        if (length > m_limits.maxBodyBytes) {
            refuse(c, 413, "request_too_large", "The request body is larger than 1 MiB");
            return false;
        }
        c.contentLength = size_t(length);
    }
    if (m_bufferedBodies + c.contentLength > m_limits.bufferedBodyBudget) {
        refuse(c, 503, "server_busy", "The server is busy; try again shortly");
        return false;
    }
    c.reserved = c.contentLength;
    m_bufferedBodies += c.reserved;

    const bool keepAliveAsked = connection.find("keep-alive") != std::string::npos;
    c.closeAfter = connection.find("close") != std::string::npos || (version == "HTTP/1.0" && !keepAliveAsked)
                   || c.served + 1 >= m_limits.keepAliveMaxRequests;
    c.clientKey = clientAddressOf(c.peer, forwardedFor, m_limits.trustedProxies);
    return true;
}

// Decodes the chunks that have arrived. 1: the body is complete; 0: more is needed; -1: refused.
int GatedServer::advanceChunked(Connection &c)
{
    size_t pos = 0;
    int result = 0;
    for (;;) {
        const auto eol = c.in.find("\r\n", pos);
        if (!c.inTrailers) {
            if (eol == std::string::npos) {
                if (c.in.size() - pos > kMaxChunkSizeLine) {
                    refuse(c, 400, "bad_request", "A chunk size line could not be read");
                    return -1;
                }
                break;
            }
            std::string sizeText = trimmed(c.in.substr(pos, std::min(eol - pos, kMaxChunkSizeLine + 1)));
            sizeText = trimmed(sizeText.substr(0, sizeText.find(';')));
            if (eol - pos > kMaxChunkSizeLine || sizeText.empty()
                || sizeText.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                refuse(c, 400, "bad_request", "A chunk size line could not be read");
                return -1;
            }
            const size_t digits = sizeText.find_first_not_of('0');
            if (digits != std::string::npos && sizeText.size() - digits > 8) {
                refuse(c, 413, "request_too_large", "The request body is larger than 1 MiB");
                return -1;
            }
            const size_t size = std::stoul(sizeText, nullptr, 16);
            if (size == 0) {
                c.inTrailers = true;
                pos = eol + 2;
                continue;
            }
            if (c.chunkBody.size() + size > m_limits.maxBodyBytes) {
                refuse(c, 413, "request_too_large", "The request body is larger than 1 MiB");
                return -1;
            }
            if (c.in.size() < eol + 2 + size + 2)
                break;
            if (c.in.compare(eol + 2 + size, 2, "\r\n") != 0) {
                refuse(c, 400, "bad_request", "A chunk does not end where its size says");
                return -1;
            }
            if (m_bufferedBodies + size > m_limits.bufferedBodyBudget) {
                refuse(c, 503, "server_busy", "The server is busy; try again shortly");
                return -1;
            }
            m_bufferedBodies += size;
            c.reserved += size;
            c.chunkBody.append(c.in, eol + 2, size);
            pos = eol + 2 + size + 2;
        } else {
            if (eol == std::string::npos) {
                if (c.in.size() - pos > m_limits.maxHeaderLine) {
                    refuse(c, 431, "request_header_fields_too_large", "A trailer line is longer than 8 KiB");
                    return -1;
                }
                break;
            }
            if (eol == pos) {
                pos += 2;
                result = 1;
                break;
            }
            if (++c.trailerLines > m_limits.maxHeaderLines) {
                refuse(c, 431, "request_header_fields_too_large", "The request has more than 100 trailer lines");
                return -1;
            }
            pos = eol + 2; // trailers are read and dropped
        }
    }
    c.in.erase(0, pos);
    return result;
}

void GatedServer::complete(Connection &c, std::string body)
{
    c.request.reserve(c.normalizedHead.size() + body.size() + 32);
    c.request = c.normalizedHead;
    c.request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    c.request += body;
    body.clear();
    c.chunkBody.clear();
    c.state = Connection::State::Queued;
    if (c.inEpoll) {
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, c.fd, nullptr);
        c.inEpoll = false;
    }
    {
        std::lock_guard lock(m_readyMutex);
        ClientQueue &q = m_clients[c.clientKey];
        if (std::find(m_rotation.begin(), m_rotation.end(), c.clientKey) == m_rotation.end())
            m_rotation.push_back(c.clientKey);
        q.ready.push_back(&c);
    }
    m_readyCv.notify_one();
}

void GatedServer::refuse(Connection &c, int status, const std::string &code, const std::string &message)
{
    httplib::Request req;
    req.method = c.method;
    req.path = c.target.substr(0, c.target.find('?'));
    req.headers = c.headers;
    httplib::Response res;
    m_errorWriter(req, res, status, code, message);
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
    for (const auto &[name, value] : res.headers)
        if (lower(name) != "content-length" && lower(name) != "connection")
            out += name + ": " + value + "\r\n";
    out += "Content-Length: " + std::to_string(res.body.size()) + "\r\nConnection: close\r\n\r\n" + res.body;
    sendBestEffort(c.fd, out);
    std::cerr << (c.method.empty() ? "-" : c.method) << " " << (req.path.empty() ? "-" : req.path) << " " << status
              << " (" << code << ")\n";
    // Read and drop what the client still sends for a moment, so that it sees the answer
    // instead of a reset connection.
    ::shutdown(c.fd, SHUT_WR);
    m_bufferedBodies -= c.reserved;
    c.reserved = 0;
    c.in.clear();
    c.in.shrink_to_fit();
    c.chunkBody.clear();
    c.chunkBody.shrink_to_fit();
    c.state = Connection::State::Draining;
    c.deadline = Clock::now() + kDrainTime;
    arm(c);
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
            c->state = Connection::State::Busy;
            return c;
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
