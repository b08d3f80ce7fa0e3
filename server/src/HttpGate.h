#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

// The front of the HTTP server. cpp-httplib (as Debian ships it) reads every request on a worker
// thread of its own, with no bound on the number or size of header lines, no deadline for a whole
// request head and no size limit on chunked bodies, and a keep-alive connection keeps its worker
// while idle. The gate takes the accepted sockets instead: one thread reads request heads and
// bodies of all connections without blocking, under the limits below, and hands only complete
// requests to the workers, fairly between clients. cpp-httplib still parses, routes and writes
// the answer of each request.
namespace ledgora {

struct GateLimits
{
    size_t maxRequestLine = 8 * 1024;
    size_t maxHeaderLine = 8 * 1024;
    size_t maxHeaderLines = 100;
    size_t maxHeadBytes = 32 * 1024;
    size_t maxBodyBytes = 1024 * 1024;
    // Bodies waiting in memory for a worker, all connections together; a request that would go
    // over is answered 503.
    size_t bufferedBodyBudget = 64 * 1024 * 1024;
    std::chrono::milliseconds idleTimeout{5000};  // keep-alive: no byte of a next request
    std::chrono::milliseconds headTimeout{5000};  // first byte to the end of the head
    std::chrono::milliseconds bodyTimeout{30000}; // end of the head to the end of the body
    std::chrono::milliseconds writeTimeout{10000}; // one whole answer
    int keepAliveMaxRequests = 100;
    int maxConnections = 1000;
    int maxConnectionsPerClient = 250;
    int workers = 40;
    // Requests of one client being answered at once; more wait (default: half the workers).
    int maxBusyWorkersPerClient = 20;
    // Peers whose X-Forwarded-For names the client (a reverse proxy in front of the server).
    std::vector<std::string> trustedProxies;
};

// Writes the error answer of a refused request in the shape of the service its path belongs to.
using GateErrorWriter = std::function<void(const httplib::Request &req,
                                           httplib::Response &res,
                                           int status,
                                           const std::string &code,
                                           const std::string &message)>;

// The header under which a client's `Range` reaches the routes. cpp-httplib would otherwise
// answer a row range with 416 and cut answers to byte ranges itself.
inline constexpr const char *kRowRangeHeader = "X-Ledgora-Range";

// The address a request comes from: the peer, or for a trusted proxy the last address in
// X-Forwarded-For that is not itself a trusted proxy.
std::string clientAddressOf(const std::string &peer,
                            const std::string &forwardedFor,
                            const std::vector<std::string> &trustedProxies);

class GatedServer : public httplib::Server
{
public:
    GatedServer(GateLimits limits, GateErrorWriter errorWriter);
    ~GatedServer() override;

    // After bind_to_port and before listen_after_bind.
    void startGate();
    // After listen_after_bind has returned: finishes the requests being answered, closes the rest.
    void stopGate();

    struct Connection;

private:
    bool process_and_close_socket(socket_t sock) override;

    void gateLoop();
    void adopt(int fd);
    void readable(Connection &c);
    void advance(Connection &c);
    bool parseHead(Connection &c, size_t headEnd);
    int advanceChunked(Connection &c);
    void complete(Connection &c, std::string body);
    void refuse(Connection &c, int status, const std::string &code, const std::string &message);
    void close(Connection &c);
    bool evictIdle(const std::string &peer);
    void expire();
    void returned(Connection &c, bool keep);
    void arm(Connection &c);

    void workerLoop();
    Connection *nextReady();
    void serve(Connection &c);

    GateLimits m_limits;
    GateErrorWriter m_errorWriter;
    int m_epoll = -1;
    int m_wake = -1;
    std::thread m_gate;
    std::vector<std::thread> m_workers;

    // Owned by the gate thread (connections, counts), except where the mutex says otherwise.
    std::unordered_map<int, std::unique_ptr<Connection>> m_connections;
    std::unordered_map<std::string, int> m_perPeer;
    size_t m_bufferedBodies = 0;

    std::mutex m_inboxMutex;
    std::vector<int> m_accepted;
    std::vector<std::pair<Connection *, bool>> m_finished;
    bool m_stopping = false;

    struct ClientQueue
    {
        std::deque<Connection *> ready;
        int busy = 0;
    };
    std::mutex m_readyMutex;
    std::condition_variable m_readyCv;
    std::unordered_map<std::string, ClientQueue> m_clients;
    std::vector<std::string> m_rotation; // clients with waiting requests, served in turn
    size_t m_rotationPos = 0;
    bool m_workersStopping = false;
};

} // namespace ledgora
