#include "RateLimiter.h"

namespace ledgora {

RateLimiter::RateLimiter(int limit, std::chrono::seconds window)
    : m_limit(limit)
    , m_window(window)
{
}

bool RateLimiter::allow(const std::string &key)
{
    if (m_limit <= 0)
        return true;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_mutex);
    if (m_windows.size() > kPruneAbove && now - m_lastPrune >= std::chrono::seconds(1)) {
        // Forget finished windows so that many addresses cannot grow the map without end.
        m_lastPrune = now;
        for (auto it = m_windows.begin(); it != m_windows.end();)
            it = now - it->second.start >= m_window ? m_windows.erase(it) : std::next(it);
    }
    auto found = m_windows.find(key);
    if (found == m_windows.end()) {
        // A bounded map: past the cap new keys go uncounted (each client address has its own
        // limit on every route, so that many keys cannot come from one client).
        if (m_windows.size() >= kMaxKeys)
            return true;
        found = m_windows.emplace(key, Window{}).first;
    }
    Window &w = found->second;
    if (w.count == 0 || now - w.start >= m_window) {
        w.start = now;
        w.count = 0;
    }
    if (w.count >= m_limit)
        return false;
    ++w.count;
    return true;
}

} // namespace ledgora
