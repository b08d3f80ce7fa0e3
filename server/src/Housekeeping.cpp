#include "Housekeeping.h"

#include "DbPool.h"

#include <iostream>

namespace ledgora {

Housekeeper::Housekeeper(DbPool &pool)
    : m_pool(pool)
{
}

Housekeeper::~Housekeeper()
{
    stop();
}

void Housekeeper::start()
{
    m_thread = std::thread([this] { run(); });
}

void Housekeeper::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void Housekeeper::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        lock.unlock();
        try {
            prune();
        } catch (const std::exception &e) {
            std::cerr << "housekeeping: " << e.what() << "\n";
        }
        lock.lock();
        m_wake.wait_for(lock, std::chrono::hours(1), [this] { return m_stopping; });
    }
}

void Housekeeper::prune()
{
    m_pool.withConnection([](pqxx::connection &conn) {
        pqxx::work tx(conn);
        tx.exec("delete from ledgora_local.refresh_tokens where revoked and created_at < now() - interval '7 days'");
        tx.exec("delete from ledgora_local.one_time_codes where expires_at < now() - interval '1 day'");
        // Sign-ups whose address was never confirmed: nobody proved the mailbox theirs, and
        // they only hold the address. Their profile, sessions and codes go with them.
        const auto removed = tx.exec_params("delete from auth.users where email_confirmed_at is null "
                                            "and created_at < now() - make_interval(days => $1)",
                                            kUnconfirmedAccountDays)
                                 .affected_rows();
        tx.commit();
        if (removed > 0)
            std::cerr << "housekeeping: removed " << removed << " unconfirmed account(s) older than "
                      << kUnconfirmedAccountDays << " days\n";
        return 0;
    });
}

} // namespace ledgora
