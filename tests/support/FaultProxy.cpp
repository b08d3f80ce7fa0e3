#include "FaultProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace {

void resetAndClose(int fd)
{
    linger hard{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(fd);
}

bool sendAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

int connectUpstream(std::uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

} // namespace

const char *FaultProxy::name(Fault fault)
{
    switch (fault) {
    case Fault::pass:
        return "pass";
    case Fault::reset:
        return "reset";
    case Fault::blackhole:
        return "blackhole";
    case Fault::slow:
        return "slow";
    case Fault::dropAnswer:
        return "dropAnswer";
    }
    return "?";
}

FaultProxy::FaultProxy(std::uint16_t upstreamPort)
    : m_upstreamPort(upstreamPort)
{
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || listen(m_listener, 64) != 0)
        throw std::runtime_error("FaultProxy: cannot listen on loopback");
    socklen_t length = sizeof address;
    getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

FaultProxy::~FaultProxy()
{
    m_stopping = true;
    shutdown(m_listener, SHUT_RDWR);
    close(m_listener);
    dropAll();
    if (m_acceptor.joinable())
        m_acceptor.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(m_mutex);
        workers.swap(m_workers);
    }
    for (std::thread &worker : workers)
        worker.join();
}

void FaultProxy::setFault(Fault fault)
{
    std::lock_guard lock(m_mutex);
    m_random = false;
    m_fixed = fault;
}

void FaultProxy::setRandomFaults(double passChance, std::uint32_t seed)
{
    std::lock_guard lock(m_mutex);
    m_random = true;
    m_passChance = passChance;
    m_rng.seed(seed);
}

FaultProxy::Fault FaultProxy::next()
{
    std::lock_guard lock(m_mutex);
    if (!m_random)
        return m_fixed;
    if (std::uniform_real_distribution<double>(0.0, 1.0)(m_rng) < m_passChance)
        return Fault::pass;
    static constexpr Fault faults[] = {Fault::reset, Fault::blackhole, Fault::slow, Fault::dropAnswer};
    return faults[std::uniform_int_distribution<int>(0, 3)(m_rng)];
}

void FaultProxy::track(int fd, bool add)
{
    std::lock_guard lock(m_mutex);
    if (add)
        m_open.push_back(fd);
    else
        m_open.erase(std::remove(m_open.begin(), m_open.end(), fd), m_open.end());
}

void FaultProxy::dropAll()
{
    std::lock_guard lock(m_mutex);
    for (int fd : m_open)
        shutdown(fd, SHUT_RDWR);
}

void FaultProxy::acceptLoop()
{
    while (!m_stopping) {
        const int client = accept(m_listener, nullptr, nullptr);
        if (client < 0) {
            if (m_stopping)
                return;
            continue;
        }
        int on = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::lock_guard lock(m_mutex);
        m_workers.emplace_back([this, client] { serve(client); });
    }
}

void FaultProxy::serve(int client)
{
    track(client, true);
    const int upstream = connectUpstream(m_upstreamPort);
    if (upstream < 0) {
        track(client, false);
        resetAndClose(client);
        return;
    }
    track(upstream, true);
    char buffer[16384];
    bool slow = false;
    bool swallowing = false;
    bool dropNextAnswer = false;
    bool clientGone = false;
    while (!m_stopping && !clientGone) {
        pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
        if (poll(fds, 2, 200) < 0)
            break;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t got = recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            if (swallowing)
                continue;
            const Fault fault = next();
            ++m_requests;
            {
                // The request line, when the chunk starts one ("GET /rest/v1/sales?... HTTP/1.1").
                const std::string chunk(buffer, size_t(got));
                const size_t end = chunk.find("\r\n");
                if (end != std::string::npos && chunk.find(" HTTP/1.") != std::string::npos) {
                    std::lock_guard lock(m_mutex);
                    m_requestLines.push_back(chunk.substr(0, end));
                }
            }
            if (fault != Fault::pass)
                ++m_faults;
            switch (fault) {
            case Fault::reset:
                track(client, false);
                resetAndClose(client);
                client = -1;
                clientGone = true;
                continue;
            case Fault::blackhole:
                swallowing = true;
                continue;
            case Fault::slow:
                slow = true;
                break;
            case Fault::dropAnswer:
                dropNextAnswer = true;
                break;
            case Fault::pass:
                slow = false;
                break;
            }
            if (!sendAll(upstream, buffer, size_t(got)))
                break;
        }
        if (clientGone)
            break;
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t got = recv(upstream, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            if (dropNextAnswer) {
                // The backend has answered, so it has done the work; the client never hears.
                track(client, false);
                resetAndClose(client);
                client = -1;
                break;
            }
            if (slow) {
                bool ok = true;
                for (ssize_t i = 0; i < got && ok && !m_stopping; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(slowByteDelayMs));
                    ok = sendAll(client, buffer + i, 1);
                }
                if (!ok)
                    break;
            } else if (!sendAll(client, buffer, size_t(got))) {
                break;
            }
        }
    }
    if (client >= 0) {
        track(client, false);
        close(client);
    }
    track(upstream, false);
    close(upstream);
}

std::vector<std::string> FaultProxy::requestLines() const
{
    std::lock_guard lock(m_mutex);
    return m_requestLines;
}

void FaultProxy::clearRequestLines()
{
    std::lock_guard lock(m_mutex);
    m_requestLines.clear();
}
