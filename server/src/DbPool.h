#pragma once

#include <pqxx/pqxx>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace ledgora {

// No connection became free in time: answered as 504 (pool timeout).
class PoolTimeout : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A fixed number of PostgreSQL connections shared by the request threads. Connections are made
// lazily and dropped when they break, so a database restart costs the requests in flight at
// most one retry (see withConnection).
class DbPool
{
public:
    DbPool(std::string url, int size, std::chrono::milliseconds acquireTimeout);
    ~DbPool();

    class Lease
    {
    public:
        Lease(DbPool *pool, std::unique_ptr<pqxx::connection> conn);
        Lease(Lease &&other) noexcept;
        Lease &operator=(Lease &&) = delete;
        ~Lease();
        pqxx::connection &conn() { return *m_conn; }
        // The connection is broken: close it instead of returning it to the pool.
        void discard();

    private:
        DbPool *m_pool;
        std::unique_ptr<pqxx::connection> m_conn;
    };

    Lease acquire();

    // Runs fn(connection). When the connection turns out to be broken before anything was
    // committed (the usual case after a database restart: every pooled connection is dead),
    // the connection is replaced and fn runs once more. fn must therefore only have effects
    // inside its own transaction.
    template<typename Fn>
    auto withConnection(Fn &&fn) -> decltype(fn(std::declval<pqxx::connection &>()))
    {
        for (int attempt = 0;; ++attempt) {
            Lease lease = acquire();
            try {
                return fn(lease.conn());
            } catch (const pqxx::broken_connection &) {
                lease.discard();
                dropIdle();
                if (attempt >= 1)
                    throw;
            } catch (const pqxx::sql_error &e) {
                if (!isConnectionLoss(e))
                    throw;
                lease.discard();
                dropIdle();
                if (attempt >= 1)
                    throw;
            }
        }
    }

    static bool isConnectionLoss(const pqxx::sql_error &e);

    // Opens a connection with the session settings every user of the database expects
    // (UTC time zone, notices quiet). Throws pqxx::broken_connection when unreachable.
    static std::unique_ptr<pqxx::connection> connect(const std::string &url);

private:
    // A lost connection is seldom alone (a restart cuts them all): the idle ones were opened
    // before the loss too, so they are closed rather than tried one request at a time.
    void dropIdle();
    void release(std::unique_ptr<pqxx::connection> conn, bool broken);

    std::string m_url;
    int m_size;
    std::chrono::milliseconds m_acquireTimeout;
    std::mutex m_mutex;
    std::condition_variable m_available;
    std::vector<std::unique_ptr<pqxx::connection>> m_idle;
    int m_outstanding = 0; // connections handed out or being opened
};

} // namespace ledgora
