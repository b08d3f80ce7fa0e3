#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace ledgora {

class DbPool;

// Hourly pruning of the server's own tables on a long-running stack: refresh tokens that were
// rotated away more than a week ago and codes that expired a day ago. Sessions stay until they
// are signed out, as on a hosted project.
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
