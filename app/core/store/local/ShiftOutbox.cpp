/*
 * Stores till shifts, their cash moves and a small key and value table, and tracks what the
 * backend has confirmed. A shift is inserted as opened, gains moves, and is closed by one update;
 * the opening, each move and the close carry their own sent flag, so they can be confirmed
 * separately. Refusals are kept as attention text until the matching confirmation clears them.
 * all() joins shifts and moves in memory, and prune() deletes only closed shifts with nothing left
 * to send. The writing methods each run a single statement through exec(), so none needs an
 * explicit transaction.
 */
#include "core/store/local/ShiftOutbox.h"

#include "core/store/local/LocalDatabase.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace ledgora {

namespace {

// An invalid time becomes an empty text, which in closed_at means the shift is still open; close()
// and prune() both test for it.
QString timeText(const QDateTime &at)
{
    return at.isValid() ? at.toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("");
}

// The empty text comes back as an invalid time, which is what isOpen() looks at.
QDateTime timeFrom(const QString &text)
{
    if (text.isEmpty())
        return {};
    return QDateTime::fromString(text, Qt::ISODateWithMs).toUTC();
}

// A null QString would be bound as NULL, and NULL does not match the comparisons with '' used in
// this code.
QString text(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

} // namespace

// The close counts only once there is one: an open shift with its opening and moves sent is
// settled, stops being so when it is closed, and is settled again once close_sent is set.
bool TillShift::settled() const
{
    if (!open_sent || (!isOpen() && !close_sent))
        return false;
    for (const TillCashMove &move : moves) {
        if (!move.sent)
            return false;
    }
    return true;
}

ShiftOutbox::ShiftOutbox(LocalDatabase &database)
    : m_database(database)
{
}

// Values are bound by position, so their order and number must follow the question marks. True
// means the statement ran, not that a row matched.
bool ShiftOutbox::exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(m_database.db());
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        m_error = query.lastError().text();
        return false;
    }
    return true;
}

// Writes only the opening. The closing fields, the attention text and the list of moves are not
// stored here, so a shift passed in already closed still needs close(), and its moves need
// addMove().
bool ShiftOutbox::addShift(const TillShift &shift)
{
    return exec(QStringLiteral(
                    "insert into till_shifts (id, user_id, business_id, branch_id, user_name,"
                    " opening_float, opened_at, recorded_offline, open_sent) values (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {text(shift.id), text(shift.user_id), text(shift.business_id), text(shift.branch_id),
                 text(shift.user_name), shift.opening_float, timeText(shift.opened_at),
                 shift.recorded_offline ? 1 : 0, shift.open_sent ? 1 : 0});
}

bool ShiftOutbox::addMove(const TillCashMove &move)
{
    return exec(QStringLiteral(
                    "insert into till_shift_moves (id, shift_id, kind, amount, reason, as_expense,"
                    " moved_at, sent) values (?, ?, ?, ?, ?, ?, ?, ?)"),
                {text(move.id), text(move.shift_id), text(move.kind), move.amount, text(move.reason),
                 move.as_expense ? 1 : 0, timeText(move.moved_at), move.sent ? 1 : 0});
}

// The test on closed_at lets only the first close take effect; a repeated call changes nothing and
// still returns true. closed_at must be valid, or the row stays open. recorded_offline is
// replaced, so the shift passed in has to carry the flag from its opening if that was offline.
bool ShiftOutbox::close(const TillShift &shift)
{
    return exec(QStringLiteral(
                    "update till_shifts set closed_at = ?, counted_cash = ?, till_expected_cash = ?,"
                    " note = ?, recorded_offline = ? where id = ? and closed_at = ''"),
                {timeText(shift.closed_at), shift.counted_cash, shift.till_expected_cash,
                 text(shift.note), shift.recorded_offline ? 1 : 0, shift.id});
}

// Clears the refusal in the same statement, so a confirmed opening does not keep showing an old
// reason.
bool ShiftOutbox::markOpenSent(const QString &shiftId)
{
    return exec(QStringLiteral("update till_shifts set open_sent = 1, attention = '' where id = ?"), {shiftId});
}

// Clears the move's own attention only; the shift has a separate one.
bool ShiftOutbox::markMoveSent(const QString &moveId)
{
    return exec(QStringLiteral("update till_shift_moves set sent = 1, attention = '' where id = ?"), {moveId});
}

// Flag and figure are written together, so a close is not marked sent without the backend's amount
// beside it.
bool ShiftOutbox::markCloseSent(const QString &shiftId, double backendExpected)
{
    return exec(QStringLiteral("update till_shifts set close_sent = 1, attention = '',"
                               " backend_expected_cash = ? where id = ?"),
                {backendExpected, shiftId});
}

// Changes the figure alone, leaving close_sent and the attention text as they are.
bool ShiftOutbox::setBackendExpected(const QString &shiftId, double backendExpected)
{
    return exec(QStringLiteral("update till_shifts set backend_expected_cash = ? where id = ?"),
                {backendExpected, shiftId});
}

// The opening and the close share this one text, so a new reason replaces the one before. An empty
// reason clears it.
bool ShiftOutbox::setShiftAttention(const QString &shiftId, const QString &reason)
{
    return exec(QStringLiteral("update till_shifts set attention = ? where id = ?"), {text(reason), shiftId});
}

bool ShiftOutbox::setMoveAttention(const QString &moveId, const QString &reason)
{
    return exec(QStringLiteral("update till_shift_moves set attention = ? where id = ?"), {text(reason), moveId});
}

std::optional<QList<TillShift>> ShiftOutbox::all()
{
    QSqlQuery query(m_database.db());
    query.setForwardOnly(true);
    // opened_at is text of one fixed UTC format, so sorting it as text sorts by time; the id
    // settles ties. The columns are read by position below.
    if (!query.exec(QStringLiteral(
            "select id, user_id, business_id, branch_id, user_name, opening_float, opened_at,"
            " closed_at, counted_cash, till_expected_cash, note, recorded_offline, open_sent,"
            " close_sent, backend_expected_cash, attention from till_shifts order by opened_at, id"))) {
        m_error = query.lastError().text();
        return std::nullopt;
    }
    QList<TillShift> shifts;
    QHash<QString, qsizetype> byId;
    while (query.next()) {
        TillShift shift;
        shift.id = query.value(0).toString();
        shift.user_id = query.value(1).toString();
        shift.business_id = query.value(2).toString();
        shift.branch_id = query.value(3).toString();
        shift.user_name = query.value(4).toString();
        shift.opening_float = query.value(5).toDouble();
        shift.opened_at = timeFrom(query.value(6).toString());
        shift.closed_at = timeFrom(query.value(7).toString());
        shift.counted_cash = query.value(8).toDouble();
        shift.till_expected_cash = query.value(9).toDouble();
        shift.note = query.value(10).toString();
        shift.recorded_offline = query.value(11).toInt() != 0;
        shift.open_sent = query.value(12).toInt() != 0;
        shift.close_sent = query.value(13).toInt() != 0;
        // NULL leaves the optional unset, so a figure not yet received differs from an expected
        // amount of 0.
        if (!query.value(14).isNull())
            shift.backend_expected_cash = query.value(14).toDouble();
        shift.attention = query.value(15).toString();
        // Holds an index and not a pointer, since the list may move its elements as it grows. It
        // is taken before the append, which empties shift.id.
        byId.insert(shift.id, shifts.size());
        shifts.append(std::move(shift));
    }
    QSqlQuery moves(m_database.db());
    moves.setForwardOnly(true);
    // Sorted over all shifts at once; handing the moves out in this order keeps each shift's own
    // moves as recorded.
    if (!moves.exec(QStringLiteral("select id, shift_id, kind, amount, reason, as_expense, moved_at,"
                                   " sent, attention from till_shift_moves order by seq"))) {
        m_error = moves.lastError().text();
        return std::nullopt;
    }
    while (moves.next()) {
        const auto at = byId.constFind(moves.value(1).toString());
        if (at == byId.cend())
            continue;
        // Filled by position, so the values must follow the order of the fields in TillCashMove.
        shifts[*at].moves.append(TillCashMove{moves.value(0).toString(), moves.value(1).toString(),
                                              moves.value(2).toString(), moves.value(3).toDouble(),
                                              moves.value(4).toString(), moves.value(5).toInt() != 0,
                                              timeFrom(moves.value(6).toString()),
                                              moves.value(7).toInt() != 0, moves.value(8).toString()});
    }
    return shifts;
}

// The times are compared as text, which works because timeText() wrote both. The empty text sorts
// before any time, so open shifts have to be excluded explicitly. With a limit of 10:00, a shift
// closed at 09:00 goes if all is sent, but stays while one move is unsent. An invalid limit
// becomes empty text and deletes nothing.
bool ShiftOutbox::prune(const QDateTime &closedBefore)
{
    return exec(QStringLiteral(
                    "delete from till_shifts where closed_at <> '' and closed_at < ? and open_sent = 1"
                    " and close_sent = 1 and not exists (select 1 from till_shift_moves m"
                    " where m.shift_id = till_shifts.id and m.sent = 0)"),
                {timeText(closedBefore)});
}

// Nothing is returned both for a missing key and for a failed query; only the failure writes
// m_error.
std::optional<QString> ShiftOutbox::meta(const QString &key)
{
    QSqlQuery query(m_database.db());
    query.prepare(QStringLiteral("select value from meta where key = ?"));
    query.addBindValue(key);
    if (!query.exec()) {
        m_error = query.lastError().text();
        return std::nullopt;
    }
    if (!query.next())
        return std::nullopt;
    return query.value(0).toString();
}

// Inserts the key or, if it exists, replaces its value. A null value is kept as empty text, so
// meta() then returns an empty string and not nothing.
bool ShiftOutbox::setMeta(const QString &key, const QString &value)
{
    return exec(QStringLiteral("insert into meta (key, value) values (?, ?)"
                               " on conflict (key) do update set value = excluded.value"),
                {key, text(value)});
}

} // namespace ledgora
