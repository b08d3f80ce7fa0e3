#pragma once

#include "Config.h"

#include <pqxx/pqxx>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace ledgora {

class DbPool;

struct MailMessage
{
    long long id = 0;
    std::string to;
    std::string subject;
    std::string body;
    std::string createdAt;
};

namespace outbox {

// Adds a message inside the caller's transaction, so that it exists exactly when the change that
// caused it (a new code) is committed.
void enqueue(pqxx::transaction_base &tx,
             const std::string &to,
             const std::string &subject,
             const std::string &body);

std::optional<MailMessage> newestFor(pqxx::connection &conn, const std::string &address);

} // namespace outbox

// Delivers outbox messages to the configured mail server from a background thread. Without
// SMTP settings it is never started and the outbox is the only copy.
class MailSender
{
public:
    MailSender(DbPool &pool, SmtpSettings settings);
    ~MailSender();

    void start();
    void stop();
    // A message was committed: deliver it now rather than at the next poll.
    void wake();

private:
    void run();
    void deliverPending();

    DbPool &m_pool;
    SmtpSettings m_settings;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_pending = false;
    bool m_stopping = false;
    std::string m_startedAt; // database time when this sender began
};

} // namespace ledgora
