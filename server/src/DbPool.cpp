#include "DbPool.h"

#include "PgError.h"

namespace ledgora {

DbPool::DbPool(std::string url, int size, std::chrono::milliseconds acquireTimeout)
    : m_url(std::move(url))
    , m_size(size)
    , m_acquireTimeout(acquireTimeout)
{
}

DbPool::~DbPool() = default;

std::unique_ptr<pqxx::connection> DbPool::connect(const std::string &url)
{
    auto conn = std::make_unique<pqxx::connection>(url);
    // Verbose messages start with the SQLSTATE ("ERROR:  42501: ..."): libpqxx 6 leaves
    // sqlstate() empty for some error classes, and REST answers need the code every time.
    conn->set_verbosity(pqxx::connection_base::verbose);
    pqxx::nontransaction tx(*conn);
    // JSON answers carry timestamps as ISO-8601 in UTC, like a hosted project.
    tx.exec("SET TIME ZONE 'UTC'; SET client_min_messages TO warning");
    return conn;
}

bool DbPool::isConnectionLoss(const pqxx::sql_error &e)
{
    const std::string state = PgError::from(e).code;
    return state.rfind("08", 0) == 0 || state == "57P01" || state == "57P02" || state == "57P03";
}

DbPool::Lease DbPool::acquire()
{
    std::unique_lock lock(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + m_acquireTimeout;
    while (m_idle.empty() && m_outstanding >= m_size) {
        if (m_available.wait_until(lock, deadline) == std::cv_status::timeout
            && m_idle.empty() && m_outstanding >= m_size)
            throw PoolTimeout("Timed out acquiring connection from connection pool.");
    }
    if (!m_idle.empty()) {
        auto conn = std::move(m_idle.back());
        m_idle.pop_back();
        ++m_outstanding;
        return Lease(this, std::move(conn));
    }
    ++m_outstanding;
    lock.unlock();
    try {
        return Lease(this, connect(m_url));
    } catch (...) {
        lock.lock();
        --m_outstanding;
        m_available.notify_one();
        throw;
    }
}

void DbPool::dropIdle()
{
    std::vector<std::unique_ptr<pqxx::connection>> dropped;
    {
        std::lock_guard lock(m_mutex);
        dropped.swap(m_idle);
    }
    // Closed outside the lock: closing a connection the server already cut can take a moment.
}

void DbPool::release(std::unique_ptr<pqxx::connection> conn, bool broken)
{
    std::lock_guard lock(m_mutex);
    --m_outstanding;
    if (conn && !broken && conn->is_open())
        m_idle.push_back(std::move(conn));
    m_available.notify_one();
}

DbPool::Lease::Lease(DbPool *pool, std::unique_ptr<pqxx::connection> conn)
    : m_pool(pool)
    , m_conn(std::move(conn))
{
}

DbPool::Lease::Lease(Lease &&other) noexcept
    : m_pool(other.m_pool)
    , m_conn(std::move(other.m_conn))
{
    other.m_pool = nullptr;
}

DbPool::Lease::~Lease()
{
    if (m_pool)
        m_pool->release(std::move(m_conn), false);
}

void DbPool::Lease::discard()
{
    if (m_pool) {
        m_pool->release(nullptr, true);
        m_conn.reset();
        m_pool = nullptr;
    }
}

} // namespace ledgora
