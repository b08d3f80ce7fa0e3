#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace ledgora {

class LocalDatabase;

// One line of a sale kept on the till: the product it takes stock from, and the name, price and
// cost the till showed when it was rung up.
struct OutboxLine
{
    QString product_id;
    QString product_name;
    int quantity = 0;
    double unit_price = 0.0;
    double unit_cost = 0.0;

    friend bool operator==(const OutboxLine &, const OutboxLine &) = default;
};

// A sale rung up on this till and not yet known to be stored by the backend.
struct OutboxSale
{
    enum class State {
        Waiting,   // to be sent
        Attention, // the backend refused it for a reason that will not change by itself
        Sent,      // the backend has it; kept until a refresh brings it back
    };

    qint64 seq = 0; // the order it was rung up in on this till
    QString id;     // the sale's id, made on the till
    QString user_id;
    QString business_id;
    QString branch_id;
    QString cashier_name;
    QString payment_method;
    QString customer_id;     // a saved customer
    QString new_customer_id; // made on the till for a customer named at checkout, if none matches
    QString customer_name;
    QString customer_phone;
    QDateTime sold_at; // UTC
    bool recorded_offline = false;
    std::optional<double> cash_received; // a cash sale's amount handed over, when typed
    State state = State::Waiting;
    QString reason; // the backend's reason, for a sale that needs attention
    int attempts = 0;
    QList<OutboxLine> lines;

    friend bool operator==(const OutboxSale &, const OutboxSale &) = default;
};

// The outbox of sales in the till's database. Every call is one SQLite transaction; a false
// return leaves the outbox as it was and the reason in error().
class SaleOutbox
{
public:
    explicit SaleOutbox(LocalDatabase &database);

    // Stores the sale and its lines; sets its seq.
    bool add(OutboxSale &sale);
    // Every sale in the outbox, in the order rung up.
    std::optional<QList<OutboxSale>> all();
    bool setState(const QString &id, OutboxSale::State state, const QString &reason = QString());
    bool countAttempt(const QString &id);
    bool remove(const QString &id);

    const QString &error() const { return m_error; }

    static QString stateText(OutboxSale::State state);
    static OutboxSale::State stateFromText(const QString &text);

private:
    LocalDatabase &m_database;
    QString m_error;
};

} // namespace ledgora
