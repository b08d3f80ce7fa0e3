#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace ledgora {

// Counts requests per key (action + client address or e-mail) in fixed five-minute windows.
class RateLimiter
{
public:
    // limit 0 turns the limiter off.
    RateLimiter(int limit, std::chrono::seconds window = std::chrono::minutes(5));

    // True when the request may go ahead (and counts it).
    bool allow(const std::string &key);

private:
    struct Window
    {
        std::chrono::steady_clock::time_point start;
        int count = 0;
    };
    static constexpr size_t kPruneAbove = 10000;
    static constexpr size_t kMaxKeys = 200000;
    int m_limit;
    std::chrono::seconds m_window;
    std::mutex m_mutex;
    std::unordered_map<std::string, Window> m_windows;
    std::chrono::steady_clock::time_point m_lastPrune;
};

} // namespace ledgora
