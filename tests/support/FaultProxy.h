#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

// A TCP proxy on loopback between the app and the backend that misbehaves on purpose. Every chunk
// a client sends (in practice: every request, on a new or a kept-alive connection) is handled by
// the fault of the moment, chosen by the proxy's chooser:
//   pass        forward both ways
//   reset       close the client's connection at once with a reset, forward nothing
//   blackhole   swallow the request and never answer (the client's time-out ends it)
//   slow        forward the request, then the answer one byte at a time, `slowByteDelayMs` apart
//   dropAnswer  forward the request, let the backend answer (and commit), then reset the client's
//               connection instead of passing the answer on
// Runs on threads of its own; everything here may be called from the test's thread.
class FaultProxy
{
public:
    enum class Fault { pass, reset, blackhole, slow, dropAnswer };

    // Forwards to 127.0.0.1:upstreamPort; listens on a free loopback port.
    explicit FaultProxy(std::uint16_t upstreamPort);
    ~FaultProxy();
    FaultProxy(const FaultProxy &) = delete;
    FaultProxy &operator=(const FaultProxy &) = delete;

    std::uint16_t port() const { return m_port; }

    // The same fault for every request from now on.
    void setFault(Fault fault);
    // A fault drawn at random for every request: pass with the given chance, else one of the
    // others with equal chances. Seeded, so a failing run can be repeated.
    void setRandomFaults(double passChance, std::uint32_t seed);

    // Requests that met a fault other than pass, and all requests seen.
    int faults() const { return m_faults.load(); }
    int requests() const { return m_requests.load(); }
    // The request lines seen (method, path and query), oldest first; and forgetting them.
    std::vector<std::string> requestLines() const;
    void clearRequestLines();
    // Closes every open connection (a link that drops for everyone at once).
    void dropAll();

    int slowByteDelayMs = 2;

    static const char *name(Fault fault);

private:
    Fault next();
    void acceptLoop();
    void serve(int client);
    void track(int fd, bool add);

    std::uint16_t m_upstreamPort;
    std::uint16_t m_port = 0;
    int m_listener = -1;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_workers;
    mutable std::mutex m_mutex; // guards what follows
    std::vector<int> m_open;
    std::vector<std::string> m_requestLines;
    Fault m_fixed = Fault::pass;
    bool m_random = false;
    double m_passChance = 1.0;
    std::mt19937 m_rng;
    std::atomic<int> m_faults{0};
    std::atomic<int> m_requests{0};
};
