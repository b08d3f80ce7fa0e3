#pragma once

// What reading in full, reading changes and applying them share: the tables' names, how a row's
// time and change marker are read, and the records built from rows.

#include "core/store/sync/WorkspaceSync.h"

#include "core/backend/BackendClient.h"
#include "core/backend/Query.h"
#include "core/models/RowDecoding.h"
#include "core/store/sync/OrderedList.h"

#include <QCoroTask>
#include <QUuid>

#include <algorithm>
#include <vector>

namespace ledgora::sync::detail {

QString key(const char *name);

inline const QString tSuppliers = QStringLiteral("suppliers");
inline const QString tCustomers = QStringLiteral("customers");
inline const QString tProducts = QStringLiteral("products");
inline const QString tPurchases = QStringLiteral("purchases");
inline const QString tExpenses = QStringLiteral("expenses");
inline const QString tSales = QStringLiteral("sales");
inline const QString tSaleItems = QStringLiteral("sale_items");
inline const QString tPayments = QStringLiteral("credit_payments");
inline const QString tReturns = QStringLiteral("sale_returns");
inline const QString tReturnItems = QStringLiteral("sale_return_items");
inline const QString tAudit = QStringLiteral("audit_logs");
inline const QString tMembers = QStringLiteral("business_members");
inline const QString tLogins = QStringLiteral("employee_login_events");
inline const QString tProfiles = QStringLiteral("profiles");
inline const QString tBranches = QStringLiteral("branches");
inline const QString tBusinesses = QStringLiteral("businesses");
inline const QString tProfileChanges = QStringLiteral("sync_profile_changes");

// Requests whose answers a hosted project caps are cut into lists of ids this long.
constexpr qsizetype idsPerRequest = 100;

Query businessQuery(const QString &table, const QString &businessId);

qint64 writtenAt(const QJsonObject &row, const QString &column = QStringLiteral("created_at"));

qint64 changeMarker(const QJsonObject &row);

// Building records takes a while on a large business, on the thread that also asks for the next
// pages: a turn of the event loop every so many rows lets both go on.
class RowSlices
{
public:
    bool due() { return ++m_rows % 1000 == 0; }

private:
    qsizetype m_rows = 0;
};

QCoro::Task<void> letEventsRun();

// Sorts a freshly read list into its order in one go (cheaper than placing rows one by one).
template<class Record, class IdOf>
void sortWritten(QList<Record> &list, const QList<qint64> &times, IdOf idOf,
                 bool newestFirst = false)
{
    struct Entry
    {
        qint64 at;
        QString id;
        qsizetype index;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i)
        entries.push_back({times.value(i, unreadableTime), idOf(list.at(i)), i});
    std::stable_sort(entries.begin(), entries.end(), [newestFirst](const Entry &a, const Entry &b) {
        if (a.at != b.at)
            return newestFirst ? a.at > b.at : a.at < b.at;
        return a.id < b.id;
    });
    QList<Record> sorted;
    sorted.reserve(list.size());
    for (const Entry &entry : entries)
        sorted.append(std::move(list[entry.index]));
    list = std::move(sorted);
}

inline const auto idOfRecord = [](const auto &record) -> const QString & { return record.id; };

// The lines of one sale in the order they were rung up.
QList<SaleLine> linesFromRows(QList<QJsonObject> rows);

QHash<QString, QList<QJsonObject>> groupBySale(const QJsonArray &itemRows);

// A sale's id as a sort key. An id in the backend's uuid form is kept as its 16 bytes, so the
// many lines waiting for their sales hold no text of their own; any other id is kept as it is.
struct SaleKey
{
    QUuid uuid;
    QString text;

    static SaleKey of(const QString &id)
    {
        const bool lowerCase = std::none_of(id.cbegin(), id.cend(), [](QChar c) { return c.isUpper(); });
        if (id.size() == 36 && lowerCase) {
            const QUuid uuid = QUuid::fromString(id);
            if (!uuid.isNull())
                return {uuid, {}};
        }
        return {{}, id};
    }

    friend bool operator<(const SaleKey &a, const SaleKey &b)
    {
        return a.uuid != b.uuid ? a.uuid < b.uuid : a.text < b.text;
    }
};

// A sale line read before it is put under its sale, with what places it there and in order.
struct PendingLine
{
    SaleKey sale;
    int lineNo = 0;
    SaleLine line;

    // By sale, then in the order the lines were rung up.
    friend bool operator<(const PendingLine &a, const PendingLine &b)
    {
        if (a.sale < b.sale || b.sale < a.sale)
            return a.sale < b.sale;
        return a.lineNo != b.lineNo ? a.lineNo < b.lineNo : a.line.id < b.line.id;
    }

    struct BySale
    {
        bool operator()(const PendingLine &a, const SaleKey &b) const { return a.sale < b; }
        bool operator()(const SaleKey &a, const PendingLine &b) const { return a < b.sale; }
    };
};

QCoro::Task<QList<SaleTransaction>> readSales(BackendClient &client, Query query);

QCoro::Task<QList<PendingLine>> readSaleLines(BackendClient &client, Query query);

// Returns by the sale they belong to, each with its lines, oldest first. Lines whose return is not
// among the rows are dropped.
QHash<QString, QList<SaleReturnRecord>> returnsBySale(const QJsonArray &returnRows,
                                                      const QJsonArray &itemRows);

// Puts returns into a sale's list, replacing one with the same id, oldest first.
void placeReturns(QList<SaleReturnRecord> &held, const QList<SaleReturnRecord> &arrived);

bool isStaffMember(const QJsonObject &member);

bool isActive(const QJsonObject &member);

// Employees from the memberships, profiles and login events held in the index: active non-owner
// members in the order they were added, each with the logins newest first.
QList<EmployeeRecord> buildEmployees(SyncIndex &index);

// A row's id, or for a row that came without one a stand-in that keeps the order rows arrived in
// (after every real id).
QString rowIdOr(const QJsonObject &row, qsizetype arrival);

void putLogin(SyncIndex &index, const QJsonObject &row);

// The staff's user ids (active non-owner members), each once.
QStringList staffUserIds(const SyncIndex &index);

QCoro::Task<QJsonArray> readByIds(BackendClient &client, Query base, QString column,
                                  QStringList ids);

} // namespace ledgora::sync::detail
