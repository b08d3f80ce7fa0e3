// The records built from rows, and the reads they share (see WorkspaceSync_p.h).

#include "core/store/sync/WorkspaceSync_p.h"

#include "core/backend/BackendError.h"
#include "core/store/sync/OrderedList.h"

#include <QCoroTimer>

#include <chrono>
#include <numeric>

namespace ledgora::sync::detail {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

Query businessQuery(const QString &table, const QString &businessId)
{
    return Query(table).whereEq(key("business_id"), businessId);
}

qint64 writtenAt(const QJsonObject &row, const QString &column)
{
    const QJsonValue value = row.value(column);
    if (!value.isString())
        return unreadableTime;
    const std::optional<QDateTime> at = parseIsoDateTime(value.toString());
    return at ? at->toMSecsSinceEpoch() : unreadableTime;
}

qint64 changeMarker(const QJsonObject &row)
{
    return static_cast<qint64>(asDouble(row.value(key("change_id"))));
}

QCoro::Task<void> letEventsRun()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

QList<SaleLine> linesFromRows(QList<QJsonObject> rows)
{
    std::sort(rows.begin(), rows.end(), [](const QJsonObject &a, const QJsonObject &b) {
        const int la = asInt(a.value(key("line_no")));
        const int lb = asInt(b.value(key("line_no")));
        if (la != lb)
            return la < lb;
        return asId(a.value(key("id"))) < asId(b.value(key("id")));
    });
    QList<SaleLine> lines;
    lines.reserve(rows.size());
    for (const QJsonObject &row : rows)
        lines.append(saleLineFromRow(row));
    return lines;
}

QHash<QString, QList<QJsonObject>> groupBySale(const QJsonArray &itemRows)
{
    QHash<QString, QList<QJsonObject>> groups;
    for (const QJsonValue &value : itemRows) {
        QJsonObject row = value.toObject();
        groups[asId(row.value(key("sale_id")))].append(std::move(row));
    }
    return groups;
}

QCoro::Task<QList<SaleTransaction>> readSales(BackendClient &client, Query query)
{
    QList<SaleTransaction> sales;
    co_await client.selectAllSplitPages(std::move(query), [&sales](const QJsonArray &page) {
        for (const QJsonValue &value : page)
            sales.append(saleFromRow(value.toObject(), {}));
    });
    co_return sales;
}

QCoro::Task<QList<PendingLine>> readSaleLines(BackendClient &client, Query query)
{
    QList<PendingLine> lines;
    co_await client.selectAllSplitPages(std::move(query), [&lines](const QJsonArray &page) {
        for (const QJsonValue &value : page) {
            const QJsonObject row = value.toObject();
            lines.append({SaleKey::of(asId(row.value(key("sale_id")))),
                          asInt(row.value(key("line_no"))), saleLineFromRow(row)});
        }
    });
    co_return lines;
}

QHash<QString, QList<SaleReturnRecord>> returnsBySale(const QJsonArray &returnRows,
                                                      const QJsonArray &itemRows)
{
    QHash<QString, QList<QJsonObject>> itemsByReturn;
    for (const QJsonValue &value : itemRows) {
        QJsonObject row = value.toObject();
        itemsByReturn[asId(row.value(key("return_id")))].append(std::move(row));
    }
    QHash<QString, QList<SaleReturnRecord>> bySale;
    for (const QJsonValue &value : returnRows) {
        const QJsonObject row = value.toObject();
        const QString id = asId(row.value(key("id")));
        QList<QJsonObject> items = itemsByReturn.take(id);
        // Lines are stamped a microsecond apart in the order they were taken back: below the
        // millisecond the stamps' texts (one form from one backend) tell the order.
        std::sort(items.begin(), items.end(), [](const QJsonObject &a, const QJsonObject &b) {
            const qint64 ta = writtenAt(a);
            const qint64 tb = writtenAt(b);
            if (ta != tb)
                return ta < tb;
            const QString sa = asText(a.value(key("created_at")));
            const QString sb = asText(b.value(key("created_at")));
            return sa != sb ? sa < sb : asId(a.value(key("id"))) < asId(b.value(key("id")));
        });
        QList<SaleReturnLine> lines;
        lines.reserve(items.size());
        for (const QJsonObject &item : std::as_const(items))
            lines.append(saleReturnLineFromRow(item));
        bySale[asId(row.value(key("sale_id")))].append(saleReturnFromRow(row, std::move(lines)));
    }
    return bySale;
}

void placeReturns(QList<SaleReturnRecord> &held, const QList<SaleReturnRecord> &arrived)
{
    for (const SaleReturnRecord &back : arrived) {
        const auto same = std::find_if(held.begin(), held.end(),
                                       [&back](const SaleReturnRecord &r) { return r.id == back.id; });
        if (same != held.end())
            *same = back;
        else
            held.append(back);
    }
    std::stable_sort(held.begin(), held.end(), [](const SaleReturnRecord &a, const SaleReturnRecord &b) {
        return a.created_at != b.created_at ? a.created_at < b.created_at : a.id < b.id;
    });
}

bool isStaffMember(const QJsonObject &member)
{
    // Exactly "owner": a member stored as "Owner" is listed (and reads as an owner).
    return textForm(member.value(key("role"))) != QLatin1String("owner");
}

bool isActive(const QJsonObject &member)
{
    const QJsonValue active = member.value(key("active"));
    return active.isBool() ? active.toBool() : textForm(active) == QLatin1String("true");
}

QList<EmployeeRecord> buildEmployees(SyncIndex &index)
{
    QStringList memberIds = index.members.keys();
    QHash<QString, qint64> &at = index.writtenAt[tMembers];
    std::sort(memberIds.begin(), memberIds.end(), [&at](const QString &ia, const QString &ib) {
        const qint64 ta = at.value(ia, unreadableTime);
        const qint64 tb = at.value(ib, unreadableTime);
        return ta != tb ? ta < tb : ia < ib;
    });
    QList<QJsonObject> members;
    members.reserve(memberIds.size());
    for (const QString &id : std::as_const(memberIds))
        members.append(index.members.value(id));

    QHash<QString, QList<std::pair<qint64, QString>>> loginKeys;
    for (auto it = index.logins.cbegin(); it != index.logins.cend(); ++it)
        loginKeys[it->userId].append({it->atMs, it.key()});

    QList<EmployeeRecord> employees;
    for (const QJsonObject &member : members) {
        if (!isStaffMember(member))
            continue;
        const QString userId = asId(member.value(key("user_id")));
        QList<std::pair<qint64, QString>> keys = loginKeys.value(userId);
        std::sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        QList<QDateTime> history;
        history.reserve(keys.size());
        for (const auto &[ms, id] : keys)
            history.append(index.logins.value(id).at);
        const auto profile = index.profiles.constFind(userId);
        employees.append(employeeFromRows(member,
                                          profile == index.profiles.constEnd()
                                              ? std::nullopt
                                              : std::optional<QJsonObject>(*profile),
                                          std::move(history)));
    }
    return employees;
}

QString rowIdOr(const QJsonObject &row, qsizetype arrival)
{
    const QJsonValue id = row.value(key("id"));
    if (id.isNull() || id.isUndefined())
        return QStringLiteral("~%1").arg(arrival, 9, 10, QLatin1Char('0'));
    return asId(id);
}

void putLogin(SyncIndex &index, const QJsonObject &row)
{
    const QJsonValue at = row.value(key("logged_in_at"));
    index.logins.insert(rowIdOr(row, index.logins.size()),
                        SyncIndex::Login{asId(row.value(key("user_id"))), asTimestamp(at),
                                         writtenAt(row, key("logged_in_at"))});
}

QStringList staffUserIds(const SyncIndex &index)
{
    QStringList ids;
    QSet<QString> seen;
    for (const QJsonObject &member : index.members) {
        if (!isStaffMember(member))
            continue;
        const QString id = asId(member.value(key("user_id")));
        if (!seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

QCoro::Task<QJsonArray> readByIds(BackendClient &client, Query base, QString column,
                                  QStringList ids)
{
    QJsonArray rows;
    for (qsizetype from = 0; from < ids.size(); from += idsPerRequest) {
        Query query = base;
        query.whereIn(column, ids.mid(from, idsPerRequest));
        const QJsonArray chunk = co_await client.selectAll(std::move(query));
        for (const QJsonValue &row : chunk)
            rows.append(row);
    }
    co_return rows;
}

} // namespace ledgora::sync::detail

namespace ledgora::sync {

using namespace detail;

QCoro::Task<qint64> readWatermark(BackendClient &client, const QString &businessId)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_business_id"), businessId);
    try {
        const QJsonValue value = co_await client.rpc(key("sync_business_watermark"), params);
        const double number = value.isDouble() ? value.toDouble() : asDouble(value);
        co_return number > 0 ? static_cast<qint64>(number) : qint64(-1);
    } catch (const BackendError &error) {
        // A backend without the procedure: loads stay full loads.
        if (error.code() == QLatin1String("PGRST202") || error.status() == 404)
            co_return qint64(-1);
        throw;
    }
}

const QStringList &businessTables()
{
    static const QStringList tables{tBranches, tSuppliers, tCustomers,   tProducts, tPurchases,
                                    tExpenses, tSales,     tSaleItems,   tPayments, tReturns,
                                    tReturnItems, tAudit,  tMembers,     tLogins};
    return tables;
}

QList<BranchRecord> branchesFromRows(const QJsonArray &rows, SyncIndex &index)
{
    QList<BranchRecord> branches;
    QHash<QString, qint64> &at = index.writtenAt[tBranches];
    QList<qint64> times;
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        BranchRecord branch = branchFromRow(row);
        at.insert(branch.id, writtenAt(row));
        times.append(writtenAt(row));
        branches.append(std::move(branch));
    }
    sortWritten(branches, times, idOfRecord);
    return branches;
}

} // namespace ledgora::sync
