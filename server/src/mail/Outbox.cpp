#include "mail/Outbox.h"

#include "DbPool.h"
#include "mail/SmtpClient.h"

#include <iostream>

namespace ledgora {

namespace outbox {

void enqueue(pqxx::transaction_base &tx,
             const std::string &to,
             const std::string &subject,
             const std::string &body)
{
    tx.exec_params("insert into ledgora_local.outbox (to_address, subject, body) values ($1, $2, $3)",
                   to,
                   subject,
                   body);
}

std::optional<MailMessage> newestFor(pqxx::connection &conn, const std::string &address)
{
    pqxx::read_transaction tx(conn);
    auto r = tx.exec_params(
        "select id, to_address, subject, body, "
        "to_char(created_at, 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"') "
        "from ledgora_local.outbox where to_address = lower($1) order by id desc limit 1",
        address);
    if (r.empty())
        return std::nullopt;
    MailMessage m;
    m.id = r[0][0].as<long long>();
    m.to = r[0][1].as<std::string>();
    m.subject = r[0][2].as<std::string>();
    m.body = r[0][3].as<std::string>();
    m.createdAt = r[0][4].as<std::string>();
    return m;
}

} // namespace outbox

namespace {
constexpr int kMaxAttempts = 5;
constexpr auto kPollInterval = std::chrono::seconds(30);
} // namespace

MailSender::MailSender(DbPool &pool, SmtpSettings settings)
    : m_pool(pool)
    , m_settings(std::move(settings))
{
}

MailSender::~MailSender()
{
    stop();
}

void MailSender::start()
{
    m_startedAt = m_pool.withConnection([](pqxx::connection &conn) {
        pqxx::nontransaction tx(conn);
        return tx.exec("select now()::text")[0][0].as<std::string>();
    });
    m_thread = std::thread([this] { run(); });
}

void MailSender::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void MailSender::wake()
{
    {
        std::lock_guard lock(m_mutex);
        m_pending = true;
    }
    m_wake.notify_all();
}

void MailSender::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        m_pending = false;
        lock.unlock();
        try {
            deliverPending();
        } catch (const std::exception &e) {
            std::cerr << "mail: delivery round failed: " << e.what() << "\n";
        }
        lock.lock();
        m_wake.wait_for(lock, kPollInterval, [this] { return m_stopping || m_pending; });
    }
}

// One message per transaction, claimed with SKIP LOCKED so that two servers on one database
// never send the same message. Only messages written since this sender started go out: turning
// SMTP on must not mail a backlog of old codes.
void MailSender::deliverPending()
{
    for (int sent = 0; sent < 50; ++sent) {
        const bool more = m_pool.withConnection([&](pqxx::connection &conn) {
            pqxx::work tx(conn);
            auto r = tx.exec_params("select id, to_address, subject, body from ledgora_local.outbox "
                                    "where sent_at is null and send_attempts < $1 and created_at >= $2::timestamptz "
                                    "order by id limit 1 for update skip locked",
                                    kMaxAttempts,
                                    m_startedAt);
            if (r.empty())
                return false;
            MailMessage message{r[0][0].as<long long>(),
                                r[0][1].as<std::string>(),
                                r[0][2].as<std::string>(),
                                r[0][3].as<std::string>(),
                                ""};
            std::string error;
            try {
                smtp::send(m_settings, message);
            } catch (const std::exception &e) {
                error = e.what();
                std::cerr << "mail: message " << message.id << " not delivered: " << error << "\n";
            }
            if (error.empty())
                tx.exec_params("update ledgora_local.outbox set sent_at = now(), "
                               "send_attempts = send_attempts + 1, last_error = null where id = $1",
                               message.id);
            else
                tx.exec_params("update ledgora_local.outbox set send_attempts = send_attempts + 1, "
                               "last_error = $2 where id = $1",
                               message.id,
                               error);
            tx.commit();
            return error.empty();
        });
        if (!more)
            return; // nothing left, or the mail server refused: try again at the next round
    }
}

} // namespace ledgora
