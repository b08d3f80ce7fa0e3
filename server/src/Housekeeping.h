#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace ledgora {

class DbPool;

// Hourly pruning on a long-running stack (and once at start): refresh tokens that were rotated
// away more than a week ago, codes that expired a day ago, and accounts whose address was not
// confirmed within kUnconfirmedAccountDays. Sessions stay until they are signed out, as on a
// hosted project.
inline constexpr int kUnconfirmedAccountDays = 3;

class Housekeeper
{
public:
    explicit Housekeeper(DbPool &pool);
    ~Housekeeper();
    void start();
    void stop();

private:
    void run();
    void prune();

    DbPool &m_pool;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
};

} // namespace ledgora
