/*
 * Writes sales into outbox_sales and outbox_sale_lines and reads them back through Qt SQL. A sale
 * goes in whole, row and lines in one transaction; afterwards only its state, reason and attempt
 * count change, by id, until its row is deleted. all() rebuilds the list by reading the two tables
 * one after the other and joining them in memory. Each statement runs on the connection of the
 * LocalDatabase passed in, which must be open. A failure leaves the driver's text in m_error, and
 * a later success does not clear it, so read it only right after a failed call.
 */
#include "core/store/local/SaleOutbox.h"

#include "core/store/local/LocalDatabase.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace ledgora {

namespace {

// Stored in UTC with milliseconds, so a sale at 14:30:00.250 on a till two hours ahead of UTC is
// kept as 12:30:00.250 with a Z at the end.
QString timeText(const QDateTime &at)
{
    return at.toUTC().toString(Qt::ISODateWithMs);
}

// The Z that timeText() leaves at the end makes Qt parse the text as UTC; without a zone it would
// be taken as the till's local time and shifted.
QDateTime timeFrom(const QString &text)
{
    return QDateTime::fromString(text, Qt::ISODateWithMs).toUTC();
}

// SQLite takes a null QString as NULL; the outbox's text columns hold "" for nothing.
QString text(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

} // namespace

// Keeps a reference only, so the database must outlive the outbox; LocalStore declares its
// database first for that order.
SaleOutbox::SaleOutbox(LocalDatabase &database)
    : m_database(database)
{
}

// These words are what the rows on disk hold. Renaming one makes stateFromText() read existing
// rows as waiting.
QString SaleOutbox::stateText(OutboxSale::State state)
{
    switch (state) {
    case OutboxSale::State::Waiting:
        return QStringLiteral("waiting");
    case OutboxSale::State::Attention:
        return QStringLiteral("attention");
    case OutboxSale::State::Sent:
        return QStringLiteral("sent");
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new state is not handled.
    return QStringLiteral("waiting");
}

// A word it does not know reads as Waiting, so such a sale is still to be sent and does not count
// as stored by the backend.
OutboxSale::State SaleOutbox::stateFromText(const QString &text)
{
    if (text == QStringLiteral("attention"))
        return OutboxSale::State::Attention;
    if (text == QStringLiteral("sent"))
        return OutboxSale::State::Sent;
    return OutboxSale::State::Waiting;
}

bool SaleOutbox::add(OutboxSale &sale)
{
    QSqlDatabase &db = m_database.db();
    if (!db.transaction()) {
        m_error = db.lastError().text();
        return false;
    }
    // Ends the transaction for any failed insert, so a sale never stays in the table with only
    // some of its lines.
    auto fail = [&](const QSqlQuery &query) {
        m_error = query.lastError().text();
        db.rollback();
        return false;
    };
    QSqlQuery query(db);
    // seq and attempts are not among the columns: the row gets both from the table, and whatever
    // the caller put in sale.attempts is not stored.
    query.prepare(QStringLiteral(
        "insert into outbox_sales (id, user_id, business_id, branch_id, cashier_name, payment_method,"
        " customer_id, new_customer_id, customer_name, customer_phone, sold_at, recorded_offline, state,"
        " reason, cash_received) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(text(sale.id));
    query.addBindValue(text(sale.user_id));
    query.addBindValue(text(sale.business_id));
    query.addBindValue(text(sale.branch_id));
    query.addBindValue(text(sale.cashier_name));
    query.addBindValue(text(sale.payment_method));
    query.addBindValue(text(sale.customer_id));
    query.addBindValue(text(sale.new_customer_id));
    query.addBindValue(text(sale.customer_name));
    query.addBindValue(text(sale.customer_phone));
    query.addBindValue(timeText(sale.sold_at));
    query.addBindValue(sale.recorded_offline ? 1 : 0);
    query.addBindValue(stateText(sale.state));
    query.addBindValue(text(sale.reason));
    // An amount that was not typed is bound as a typed null, which lets all() tell it from an
    // amount of 0.
    query.addBindValue(sale.cash_received ? QVariant(*sale.cash_received) : QVariant(QMetaType(QMetaType::Double)));
    if (!query.exec())
        return fail(query);
    // Must be read before the lines go in: SQLite keeps the last inserted row id per connection,
    // so after the loop it would belong to a line.
    const qint64 seq = query.lastInsertId().toLongLong();

    QSqlQuery line(db);
    line.prepare(QStringLiteral(
        "insert into outbox_sale_lines (sale_id, line_no, product_id, product_name, quantity,"
        " unit_price, unit_cost) values (?, ?, ?, ?, ?, ?, ?)"));
    int lineNo = 0;
    // The statement is prepared once and run per line; after each exec() the positional binding
    // starts again at the first placeholder.
    for (const OutboxLine &item : std::as_const(sale.lines)) {
        line.addBindValue(sale.id);
        // Numbers start at 1, so three lines get 1, 2 and 3, and all() sorts by them to restore
        // the order.
        line.addBindValue(++lineNo);
        line.addBindValue(item.product_id);
        line.addBindValue(text(item.product_name));
        line.addBindValue(item.quantity);
        line.addBindValue(item.unit_price);
        line.addBindValue(item.unit_cost);
        if (!line.exec())
            return fail(line);
    }
    if (!db.commit()) {
        m_error = db.lastError().text();
        db.rollback();
        return false;
    }
    // Set only after the commit, so a failed add() leaves the caller's sale untouched.
    sale.seq = seq;
    return true;
}

std::optional<QList<OutboxSale>> SaleOutbox::all()
{
    QSqlQuery query(m_database.db());
    query.setForwardOnly(true);
    // Values are fetched by position below, so a new column belongs at the end of this list or the
    // indexes after it shift.
    if (!query.exec(QStringLiteral(
            "select seq, id, user_id, business_id, branch_id, cashier_name, payment_method,"
            " customer_id, customer_name, customer_phone, sold_at, recorded_offline, state, reason,"
            " attempts, new_customer_id, cash_received from outbox_sales order by seq"))) {
        m_error = query.lastError().text();
        return std::nullopt;
    }
    QList<OutboxSale> sales;
    QHash<QString, qsizetype> byId;
    while (query.next()) {
        OutboxSale sale;
        sale.seq = query.value(0).toLongLong();
        sale.id = query.value(1).toString();
        sale.user_id = query.value(2).toString();
        sale.business_id = query.value(3).toString();
        sale.branch_id = query.value(4).toString();
        sale.cashier_name = query.value(5).toString();
        sale.payment_method = query.value(6).toString();
        sale.customer_id = query.value(7).toString();
        sale.customer_name = query.value(8).toString();
        sale.customer_phone = query.value(9).toString();
        sale.sold_at = timeFrom(query.value(10).toString());
        sale.recorded_offline = query.value(11).toInt() != 0;
        sale.state = stateFromText(query.value(12).toString());
        sale.reason = query.value(13).toString();
        sale.attempts = query.value(14).toInt();
        sale.new_customer_id = query.value(15).toString();
        if (!query.value(16).isNull())
            sale.cash_received = query.value(16).toDouble();
        // Maps the id to the index the sale is about to get. This has to come before the append,
        // which moves sale.id away and raises the size.
        byId.insert(sale.id, sales.size());
        sales.append(std::move(sale));
    }
    QSqlQuery lines(m_database.db());
    lines.setForwardOnly(true);
    if (!lines.exec(QStringLiteral(
            "select sale_id, product_id, product_name, quantity, unit_price, unit_cost"
            " from outbox_sale_lines order by sale_id, line_no"))) {
        m_error = lines.lastError().text();
        return std::nullopt;
    }
    while (lines.next()) {
        const auto at = byId.constFind(lines.value(0).toString());
        // A line whose sale was not read is skipped and does not fail the whole load.
        if (at == byId.cend())
            continue;
        sales[*at].lines.append(OutboxLine{lines.value(1).toString(), lines.value(2).toString(),
                                           lines.value(3).toInt(), lines.value(4).toDouble(),
                                           lines.value(5).toDouble()});
    }
    return sales;
}

// The reason is overwritten each time, so a call without one clears an earlier refusal. An id that
// matches no row still returns true.
bool SaleOutbox::setState(const QString &id, OutboxSale::State state, const QString &reason)
{
    QSqlQuery query(m_database.db());
    query.prepare(QStringLiteral("update outbox_sales set state = ?, reason = ? where id = ?"));
    query.addBindValue(stateText(state));
    query.addBindValue(text(reason));
    query.addBindValue(id);
    if (!query.exec()) {
        m_error = query.lastError().text();
        return false;
    }
    return true;
}

// The addition happens in SQL, so no read is needed first; a copy of the sale in memory keeps its
// old count.
bool SaleOutbox::countAttempt(const QString &id)
{
    QSqlQuery query(m_database.db());
    query.prepare(QStringLiteral("update outbox_sales set attempts = attempts + 1 where id = ?"));
    query.addBindValue(id);
    if (!query.exec()) {
        m_error = query.lastError().text();
        return false;
    }
    return true;
}

// Names only the sale's row. Any line rows left without a sale would be passed over by all().
bool SaleOutbox::remove(const QString &id)
{
    QSqlQuery query(m_database.db());
    query.prepare(QStringLiteral("delete from outbox_sales where id = ?"));
    query.addBindValue(id);
    if (!query.exec()) {
        m_error = query.lastError().text();
        return false;
    }
    return true;
}

} // namespace ledgora
