#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace ledgora {

class LocalDatabase;

// Cash paid into ("in") or out of ("out") the drawer during a shift, as the till recorded it.
struct TillCashMove
{
    QString id; // made on the till
    QString shift_id;
    QString kind; // "in" or "out"
    double amount = 0.0;
    QString reason;
    bool as_expense = false; // a pay-out also recorded as an expense of the branch
    QDateTime moved_at;      // UTC
    bool sent = false;       // the backend has it
    QString attention;       // the backend's reason for refusing it, if it did

    friend bool operator==(const TillCashMove &, const TillCashMove &) = default;
};

// A shift of this till's user: opened with a counted float, closed with a counted amount. The
// till's own figure (till_expected_cash) is what it expected at the close; the backend's figure
// comes back once the close is sent and is kept beside it.
struct TillShift
{
    QString id; // made on the till
    QString user_id;
    QString business_id;
    QString branch_id;
    QString user_name;
    double opening_float = 0.0;
    QDateTime opened_at; // UTC
    QDateTime closed_at; // UTC; invalid while open
    double counted_cash = 0.0;
    double till_expected_cash = 0.0;
    QString note;
    bool recorded_offline = false; // opened or closed without a connection
    bool open_sent = false;
    bool close_sent = false;
    std::optional<double> backend_expected_cash;
    QString attention; // the backend's reason for refusing the open or the close
    QList<TillCashMove> moves; // in the order recorded

    bool isOpen() const { return !closed_at.isValid(); }
    // Everything of it the backend has confirmed.
    bool settled() const;

    friend bool operator==(const TillShift &, const TillShift &) = default;
};

// The till's shifts in its own database. Every call is one SQLite transaction; a false return
// leaves the tables as they were and the reason in error().
class ShiftOutbox
{
public:
    explicit ShiftOutbox(LocalDatabase &database);

    bool addShift(const TillShift &shift);
    bool addMove(const TillCashMove &move);
    bool close(const TillShift &shift);
    bool markOpenSent(const QString &shiftId);
    bool markMoveSent(const QString &moveId);
    bool markCloseSent(const QString &shiftId, double backendExpected);
    bool setBackendExpected(const QString &shiftId, double backendExpected);
    bool setShiftAttention(const QString &shiftId, const QString &reason);
    bool setMoveAttention(const QString &moveId, const QString &reason);
    // The shifts of the database's user and business, oldest first, with their moves.
    std::optional<QList<TillShift>> all();
    // Settled shifts closed before the given time leave the till (the backend keeps them).
    bool prune(const QDateTime &closedBefore);

    // A value kept for the till between runs (the business's settings it must know offline).
    std::optional<QString> meta(const QString &key);
    bool setMeta(const QString &key, const QString &value);

    const QString &error() const { return m_error; }

private:
    bool exec(const QString &sql, const QVariantList &values);

    LocalDatabase &m_database;
    QString m_error;
};

} // namespace ledgora
