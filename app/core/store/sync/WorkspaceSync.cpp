#include "core/store/sync/WorkspaceSync.h"

#include "core/backend/BackendClient.h"
#include "core/backend/BackendError.h"
#include "core/models/RowDecoding.h"
#include "core/store/sync/OrderedList.h"

#include <QCoroTimer>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <vector>

namespace ledgora::sync {

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

const QString tSuppliers = QStringLiteral("suppliers");
const QString tCustomers = QStringLiteral("customers");
const QString tProducts = QStringLiteral("products");
const QString tPurchases = QStringLiteral("purchases");
const QString tExpenses = QStringLiteral("expenses");
const QString tSales = QStringLiteral("sales");
const QString tSaleItems = QStringLiteral("sale_items");
const QString tPayments = QStringLiteral("credit_payments");
const QString tReturns = QStringLiteral("sale_returns");
const QString tReturnItems = QStringLiteral("sale_return_items");
const QString tAudit = QStringLiteral("audit_logs");
const QString tMembers = QStringLiteral("business_members");
const QString tLogins = QStringLiteral("employee_login_events");
const QString tProfiles = QStringLiteral("profiles");
const QString tBranches = QStringLiteral("branches");
const QString tBusinesses = QStringLiteral("businesses");

// Requests whose answers a hosted project caps are cut into lists of ids this long.
constexpr qsizetype idsPerRequest = 100;

Query businessQuery(const QString &table, const QString &businessId)
{
    return Query(table).whereEq(key("business_id"), businessId);
}

qint64 writtenAt(const QJsonObject &row, const QString &column = QStringLiteral("created_at"))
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

// Building records takes a while on a large business, on the thread that also asks for the next
// pages: a turn of the event loop every so many rows lets both go on.
class RowSlices
{
public:
    bool due() { return ++m_rows % 1000 == 0; }

private:
    qsizetype m_rows = 0;
};

QCoro::Task<void> letEventsRun()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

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

const auto idOfRecord = [](const auto &record) -> const QString & { return record.id; };

// The lines of one sale in the order they were rung up.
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

// Returns by the sale they belong to, each with its lines, oldest first. Lines whose return is not
// among the rows are dropped.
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

// Puts returns into a sale's list, replacing one with the same id, oldest first.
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

// Employees from the memberships, profiles and login events held in the index: active non-owner
// members in the order they were added, each with the logins newest first.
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

// A row's id, or for a row that came without one a stand-in that keeps the order rows arrived in
// (after every real id).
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

// The staff's user ids (active non-owner members), each once.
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

} // namespace

QCoro::Task<qint64> readWatermark(BackendClient &client)
{
    try {
        const QJsonValue value = co_await client.rpc(key("sync_watermark"), QJsonObject());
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

QCoro::Task<LoadedLists> loadLists(BackendClient &client, QString businessId, qint64 watermark)
{
    LoadedLists loaded;
    // Taken before any row was read: whatever is written from then on is read again by the next
    // refresh.
    loaded.index.watermark = watermark;

    // Every read is started at once; the large ones are cut into key ranges read side by side.
    QCoro::Task<QJsonArray> suppliersTask = client.selectAll(businessQuery(tSuppliers, businessId));
    QCoro::Task<QJsonArray> customersTask = client.selectAllSplit(businessQuery(tCustomers, businessId));
    QCoro::Task<QJsonArray> productsTask = client.selectAllSplit(businessQuery(tProducts, businessId));
    QCoro::Task<QJsonArray> purchasesTask = client.selectAllSplit(businessQuery(tPurchases, businessId));
    QCoro::Task<QJsonArray> expensesTask = client.selectAllSplit(businessQuery(tExpenses, businessId));
    QCoro::Task<QList<SaleTransaction>> salesTask = readSales(client, businessQuery(tSales, businessId));
    QCoro::Task<QList<PendingLine>> itemsTask = readSaleLines(client, businessQuery(tSaleItems, businessId));
    QCoro::Task<QJsonArray> paymentsTask = client.selectAllSplit(businessQuery(tPayments, businessId));
    QCoro::Task<QJsonArray> returnsTask = client.selectAll(businessQuery(tReturns, businessId));
    QCoro::Task<QJsonArray> returnItemsTask = client.selectAll(businessQuery(tReturnItems, businessId));
    QCoro::Task<QJsonArray> loginsTask = client.selectAll(businessQuery(tLogins, businessId));
    QCoro::Task<QJsonArray> membersTask = client.selectAll(
        businessQuery(tMembers, businessId).whereEq(key("active"), true));
    QCoro::Task<QJsonArray> auditTask = client.selectAllSplit(businessQuery(tAudit, businessId));

    WorkspaceData &data = loaded.data;
    SyncIndex &index = loaded.index;
    RowSlices slices;

    {
        const QJsonArray rows = co_await suppliersTask;
        QHash<QString, qint64> &at = index.writtenAt[tSuppliers];
        QList<qint64> times;
        for (const QJsonValue &value : rows) {
            const QJsonObject row = value.toObject();
            PersonRecord supplier = personFromRow(row);
            at.insert(supplier.id, writtenAt(row));
            times.append(writtenAt(row));
            data.suppliers.append(std::move(supplier));
        }
        sortWritten(data.suppliers, times, idOfRecord);
        for (const PersonRecord &supplier : std::as_const(data.suppliers))
            index.supplierNames.insert(supplier.id, supplier.name); // a later duplicate id wins
    }
    {
        const QJsonArray rows = co_await customersTask;
        QHash<QString, qint64> &at = index.writtenAt[tCustomers];
        QList<qint64> times;
        data.customers.reserve(rows.size());
        for (const QJsonValue &value : rows) {
            const QJsonObject row = value.toObject();
            PersonRecord customer = personFromRow(row);
            at.insert(customer.id, writtenAt(row));
            times.append(writtenAt(row));
            data.customers.append(std::move(customer));
            if (slices.due())
                co_await letEventsRun();
        }
        sortWritten(data.customers, times, idOfRecord);
    }
    {
        const QJsonArray rows = co_await productsTask;
        QHash<QString, qint64> &at = index.writtenAt[tProducts];
        QList<qint64> times;
        data.products.reserve(rows.size());
        for (const QJsonValue &value : rows) {
            const QJsonObject row = value.toObject();
            Product product = productFromRow(row, index.supplierNames);
            at.insert(product.id, writtenAt(row));
            times.append(writtenAt(row));
            data.products.append(std::move(product));
            if (slices.due())
                co_await letEventsRun();
        }
        sortWritten(data.products, times, idOfRecord);
    }
    {
        const QJsonArray rows = co_await purchasesTask;
        QHash<QString, qint64> &at = index.writtenAt[tPurchases];
        QList<qint64> times;
        data.purchases.reserve(rows.size());
        for (const QJsonValue &value : rows) {
            PurchaseRecord purchase = purchaseFromRow(value.toObject());
            at.insert(purchase.id, purchase.created_at.toMSecsSinceEpoch());
            times.append(purchase.created_at.toMSecsSinceEpoch());
            data.purchases.append(std::move(purchase));
            if (slices.due())
                co_await letEventsRun();
        }
        sortWritten(data.purchases, times, idOfRecord);
    }
    {
        const QJsonArray rows = co_await expensesTask;
        QHash<QString, qint64> &at = index.writtenAt[tExpenses];
        QList<qint64> times;
        data.expenses.reserve(rows.size());
        for (const QJsonValue &value : rows) {
            ExpenseRecord expense = expenseFromRow(value.toObject());
            at.insert(expense.id, expense.created_at.toMSecsSinceEpoch());
            times.append(expense.created_at.toMSecsSinceEpoch());
            data.expenses.append(std::move(expense));
            if (slices.due())
                co_await letEventsRun();
        }
        sortWritten(data.expenses, times, idOfRecord);
    }
    {
        // Sales and their lines are the bulk of a large business: both are turned into records
        // page by page as the pages arrive, so no more than a few pages are ever held as parsed
        // text. The lines are put under their sales once both are complete.
        data.sales = co_await salesTask;
        QHash<QString, qint64> &at = index.writtenAt[tSales];
        at.reserve(data.sales.size());
        QList<qint64> times;
        times.reserve(data.sales.size());
        for (const SaleTransaction &sale : std::as_const(data.sales)) {
            at.insert(sale.id, sale.created_at.toMSecsSinceEpoch());
            times.append(sale.created_at.toMSecsSinceEpoch());
        }
        sortWritten(data.sales, times, idOfRecord);
        QList<PendingLine> lines = co_await itemsTask;
        std::sort(lines.begin(), lines.end());
        // Lines whose sale is not among the sales are dropped.
        for (SaleTransaction &sale : data.sales) {
            const SaleKey saleKey = SaleKey::of(sale.id);
            const auto [first, end] = std::equal_range(lines.begin(), lines.end(), saleKey,
                                                       PendingLine::BySale());
            sale.lines.reserve(end - first);
            for (auto line = first; line != end; ++line)
                sale.lines.append(std::move(line->line));
            if (slices.due())
                co_await letEventsRun();
        }
        lines = QList<PendingLine>();
        // Returns are few: each goes under its sale (one that is not among the sales is dropped).
        QHash<QString, QList<SaleReturnRecord>> returns =
            returnsBySale(co_await returnsTask, co_await returnItemsTask);
        if (!returns.isEmpty()) {
            for (SaleTransaction &sale : data.sales) {
                const auto found = returns.find(sale.id);
                if (found != returns.end())
                    placeReturns(sale.returns, *found);
            }
        }
    }
    {
        const QJsonArray rows = co_await paymentsTask;
        QHash<QString, qint64> &at = index.writtenAt[tPayments];
        QList<qint64> times;
        data.credit_payments.reserve(rows.size());
        for (const QJsonValue &value : rows) {
            CreditPaymentRecord payment = creditPaymentFromRow(value.toObject());
            at.insert(payment.id, payment.created_at.toMSecsSinceEpoch());
            times.append(payment.created_at.toMSecsSinceEpoch());
            data.credit_payments.append(std::move(payment));
            if (slices.due())
                co_await letEventsRun();
        }
        sortWritten(data.credit_payments, times, idOfRecord, true);
    }
    {
        const QJsonArray rows = co_await loginsTask;
        for (const QJsonValue &value : rows)
            putLogin(index, value.toObject());
    }
    {
        const QJsonArray rows = co_await membersTask;
        QHash<QString, qint64> &at = index.writtenAt[tMembers];
        for (const QJsonValue &value : rows) {
            const QJsonObject row = value.toObject();
            const QString id = rowIdOr(row, index.members.size());
            at.insert(id, writtenAt(row));
            index.members.insert(id, row);
        }
    }
    // All staff profiles in one request (per hundred staff), while the audit rows still arrive.
    const QStringList staff = staffUserIds(index);
    std::optional<QCoro::Task<QJsonArray>> profilesTask;
    if (!staff.isEmpty())
        profilesTask = readByIds(client, Query(tProfiles), key("user_id"), staff);
    {
        const QJsonArray rows = co_await auditTask;
        QHash<QString, qint64> &at = index.writtenAt[tAudit];
        QList<qint64> times;
        data.audit_logs.reserve(rows.size());
        for (const QJsonValue &value : rows) {
            AuditRecord entry = auditFromRow(value.toObject());
            at.insert(entry.id, entry.created_at.toMSecsSinceEpoch());
            times.append(entry.created_at.toMSecsSinceEpoch());
            data.audit_logs.append(std::move(entry));
            if (slices.due())
                co_await letEventsRun();
        }
        sortWritten(data.audit_logs, times, idOfRecord);
    }
    // A profile that cannot be read leaves the employee with empty name, e-mail and phone.
    if (profilesTask) {
        try {
            const QJsonArray rows = co_await *profilesTask;
            for (const QJsonValue &value : rows) {
                const QJsonObject row = value.toObject();
                const QString id = asId(row.value(key("user_id")));
                if (!index.profiles.contains(id))
                    index.profiles.insert(id, row);
            }
        } catch (...) {
            index.profiles.clear();
        }
    }
    data.employees = buildEmployees(index);
    co_return loaded;
}

QCoro::Task<ChangeSet> fetchChanges(BackendClient &client, Identity identity, const SyncIndex &index)
{
    ChangeSet changes;
    if (index.watermark < 0) {
        changes.fullLoadReason = key("the backend keeps no change markers");
        co_return changes;
    }
    changes.watermark = co_await readWatermark(client);
    if (changes.watermark < 0) {
        changes.fullLoadReason = key("the backend keeps no change markers");
        co_return changes;
    }
    if (changes.watermark < index.watermark) {
        // Transaction ids never go back on the same database: this is another one (restored).
        changes.fullLoadReason = key("the backend's transaction ids went back");
        co_return changes;
    }
    const qint64 since = index.watermark;
    const QString &businessId = identity.businessId;
    auto changedSince = [since](Query query) {
        return std::move(query.whereGte(key("change_id"), since));
    };

    // The business row is one row: read whether or not it changed, since a business that is gone
    // leaves nothing else to notice.
    QCoro::Task<QJsonArray> businessTask =
        client.select(Query(tBusinesses).whereEq(key("id"), businessId));
    std::vector<QCoro::Task<QJsonArray>> tableTasks;
    for (const QString &table : businessTables())
        tableTasks.push_back(client.selectAll(changedSince(businessQuery(table, businessId))));
    QCoro::Task<QJsonArray> tombstonesTask =
        client.selectAll(changedSince(businessQuery(key("sync_tombstones"), businessId)));
    // The user's own profile and the staff's: a handful of rows at most.
    QStringList profileIds = staffUserIds(index);
    profileIds.append(identity.userId);
    QCoro::Task<QJsonArray> profilesTask =
        readByIds(client, changedSince(Query(tProfiles)), key("user_id"), profileIds);
    // Row security may hide a membership that was ended, so the employee's own is asked for.
    std::optional<QCoro::Task<std::optional<QJsonObject>>> membershipTask;
    if (!identity.owner)
        membershipTask = client.maybeSingle(businessQuery(tMembers, businessId)
                                                .whereEq(key("user_id"), identity.userId)
                                                .whereEq(key("active"), true));

    const QJsonArray businessRows = co_await businessTask;
    if (businessRows.isEmpty()) {
        changes.fullLoadReason = key("the business is no longer visible");
        co_return changes;
    }
    if (changeMarker(businessRows.first().toObject()) >= since)
        changes.business = businessRows.first().toObject();
    for (qsizetype i = 0; i < businessTables().size(); ++i) {
        QJsonArray rows = co_await tableTasks[size_t(i)];
        if (!rows.isEmpty())
            changes.rows.insert(businessTables().at(i), std::move(rows));
    }
    changes.tombstones = co_await tombstonesTask;
    const QJsonArray profiles = co_await profilesTask;
    if (!profiles.isEmpty())
        changes.rows.insert(tProfiles, profiles);

    // The user's own standing: a change to it means another role, branch or business.
    if (membershipTask) {
        const std::optional<QJsonObject> membership = co_await *membershipTask;
        if (!membership || roleFromLabel(textForm(membership->value(key("role"))))
                               != roleFromLabel(identity.memberRole)
            || asText(membership->value(key("branch_id"))) != identity.memberBranch) {
            changes.fullLoadReason = key("the user's membership changed");
            co_return changes;
        }
    }
    // The user's own row changes at every sign-in (its login count); only another role, branch or
    // an ended membership changes what an employee may see. An owner's standing is the business's
    // owner, checked below.
    for (const QJsonValue &value : changes.rows.value(tMembers)) {
        const QJsonObject row = value.toObject();
        if (identity.owner || asId(row.value(key("user_id"))) != identity.userId)
            continue;
        if (!row.value(key("active")).toBool(true)
            || roleFromLabel(textForm(row.value(key("role")))) != roleFromLabel(identity.memberRole)
            || asText(row.value(key("branch_id"))) != identity.memberBranch) {
            changes.fullLoadReason = key("the user's membership changed");
            co_return changes;
        }
    }
    for (const QJsonValue &value : profiles) {
        if (asId(value.toObject().value(key("user_id"))) == identity.userId) {
            changes.fullLoadReason = key("the user's profile changed");
            co_return changes;
        }
    }
    if (changes.business
        && (textForm(changes.business->value(key("owner_user_id"))) == identity.userId)
               != identity.owner) {
        changes.fullLoadReason = key("the business changed hands");
        co_return changes;
    }

    // Sales already held whose lines changed get all their lines again; a new sale's lines were
    // all written with it, so they are among the changed rows already.
    QSet<QString> heldSales;
    {
        const QHash<QString, qint64> &at = index.writtenAt.value(tSales);
        for (const QJsonValue &value : changes.rows.value(tSaleItems)) {
            const QString saleId = asId(value.toObject().value(key("sale_id")));
            if (at.contains(saleId))
                heldSales.insert(saleId);
        }
    }
    if (!heldSales.isEmpty()) {
        QStringList ids(heldSales.cbegin(), heldSales.cend());
        std::sort(ids.begin(), ids.end());
        changes.relinedSales = heldSales;
        changes.relinedSaleLines = co_await readByIds(client, businessQuery(tSaleItems, businessId),
                                                      key("sale_id"), ids);
    }

    // Members who were not staff before: their profiles, whenever they were written.
    QStringList newStaff;
    {
        const QStringList known = staffUserIds(index);
        for (const QJsonValue &value : changes.rows.value(tMembers)) {
            const QJsonObject row = value.toObject();
            const QString userId = asId(row.value(key("user_id")));
            if (isActive(row) && isStaffMember(row) && !known.contains(userId)
                && !newStaff.contains(userId))
                newStaff.append(userId);
        }
    }
    if (!newStaff.isEmpty()) {
        try {
            changes.newStaffProfiles =
                co_await readByIds(client, Query(tProfiles), key("user_id"), newStaff);
        } catch (...) {
            // As in a full load: the employee is listed without a profile.
        }
    }
    co_return changes;
}

ListRefs listsOf(WorkspaceData &data, QList<BranchRecord> &branches)
{
    return ListRefs{data.suppliers,       data.customers, data.products,
                    data.purchases,       data.expenses,  data.sales,
                    data.credit_payments, data.employees, data.audit_logs,
                    branches};
}

ApplyResult applyChanges(ChangeSet changes, ListRefs data, SyncIndex &index)
{
    QList<BranchRecord> &branches = data.branches;
    ApplyResult result;
    if (!changes.fullLoadReason.isEmpty()) {
        result.fullLoadReason = changes.fullLoadReason;
        return result;
    }

    // Tombstones by table, each applied unless the same row came back written at the same time or
    // later (a row moved to another branch leaves a tombstone for the branch it left).
    QHash<QString, QHash<QString, qint64>> rewritten;
    for (auto it = changes.rows.cbegin(); it != changes.rows.cend(); ++it) {
        QHash<QString, qint64> &markers = rewritten[it.key()];
        for (const QJsonValue &value : it.value()) {
            const QJsonObject row = value.toObject();
            markers.insert(asId(row.value(key("id"))), changeMarker(row));
        }
    }
    QHash<QString, QStringList> removed;
    for (const QJsonValue &value : std::as_const(changes.tombstones)) {
        const QJsonObject tombstone = value.toObject();
        const QString table = asText(tombstone.value(key("table_name")));
        const QString rowId = asId(tombstone.value(key("row_id")));
        const auto again = rewritten.value(table).constFind(rowId);
        if (again != rewritten.value(table).constEnd() && *again >= changeMarker(tombstone))
            continue;
        removed[table].append(rowId);
    }
    if (removed.contains(tBusinesses)) {
        result.fullLoadReason = key("the business was deleted");
        return result;
    }
    // Lines go only with their sale; a line removed on its own cannot be placed without its sale.
    if (removed.contains(tSaleItems) && !removed.contains(tSales)) {
        result.fullLoadReason = key("sale lines were removed");
        return result;
    }
    // Returns are only ever added, with all their lines at once; anything else is read afresh.
    if ((removed.contains(tReturns) || removed.contains(tReturnItems)) && !removed.contains(tSales)) {
        result.fullLoadReason = key("returns were removed");
        return result;
    }
    QHash<QString, QList<SaleReturnRecord>> arrivedReturns =
        returnsBySale(changes.rows.value(tReturns), changes.rows.value(tReturnItems));
    {
        QSet<QString> arrivedIds;
        for (const QJsonValue &value : changes.rows.value(tReturns))
            arrivedIds.insert(asId(value.toObject().value(key("id"))));
        for (const QJsonValue &value : changes.rows.value(tReturnItems)) {
            if (!arrivedIds.contains(asId(value.toObject().value(key("return_id"))))) {
                result.fullLoadReason = key("return lines changed without their return");
                return result;
            }
        }
    }
    for (const QString &id : removed.value(tBranches)) {
        if (std::any_of(branches.cbegin(), branches.cend(),
                        [&id](const BranchRecord &b) { return b.id == id; })) {
            result.fullLoadReason = key("a branch was removed");
            return result;
        }
    }

    bool changed = false;
    auto rowsOf = [&changes](const QString &table) { return changes.rows.value(table); };

    if (changes.business) {
        result.business = changes.business;
        changed = true;
    }

    {
        auto list = ordered(branches, index.writtenAt[tBranches], idOfRecord);
        for (const QJsonValue &value : rowsOf(tBranches)) {
            const QJsonObject row = value.toObject();
            list.upsert(branchFromRow(row), writtenAt(row));
            changed = true;
        }
    }

    // Suppliers first: the products take their names.
    QSet<QString> renamedSuppliers;
    {
        auto list = ordered(data.suppliers, index.writtenAt[tSuppliers], idOfRecord);
        for (const QJsonValue &value : rowsOf(tSuppliers)) {
            const QJsonObject row = value.toObject();
            PersonRecord supplier = personFromRow(row);
            index.supplierNames.insert(supplier.id, supplier.name);
            renamedSuppliers.insert(supplier.id);
            list.upsert(std::move(supplier), writtenAt(row));
            changed = true;
        }
        for (const QString &id : removed.value(tSuppliers)) {
            changed |= list.remove(id);
            index.supplierNames.remove(id);
            renamedSuppliers.insert(id);
        }
        // A later duplicate id wins, as in a full load.
        for (const PersonRecord &supplier : std::as_const(data.suppliers)) {
            if (renamedSuppliers.contains(supplier.id))
                index.supplierNames.insert(supplier.id, supplier.name);
        }
    }
    {
        auto list = ordered(data.customers, index.writtenAt[tCustomers], idOfRecord);
        for (const QJsonValue &value : rowsOf(tCustomers)) {
            const QJsonObject row = value.toObject();
            list.upsert(personFromRow(row), writtenAt(row));
            changed = true;
        }
        for (const QString &id : removed.value(tCustomers))
            changed |= list.remove(id);
    }
    {
        auto list = ordered(data.products, index.writtenAt[tProducts], idOfRecord);
        if (!renamedSuppliers.isEmpty()) {
            for (Product &product : data.products) {
                if (renamedSuppliers.contains(product.supplier_id))
                    product.supplier_name = index.supplierNames.value(product.supplier_id);
            }
        }
        for (const QJsonValue &value : rowsOf(tProducts)) {
            const QJsonObject row = value.toObject();
            list.upsert(productFromRow(row, index.supplierNames), writtenAt(row));
            changed = true;
        }
        for (const QString &id : removed.value(tProducts))
            changed |= list.remove(id);
    }
    {
        auto list = ordered(data.purchases, index.writtenAt[tPurchases], idOfRecord);
        for (const QJsonValue &value : rowsOf(tPurchases)) {
            PurchaseRecord purchase = purchaseFromRow(value.toObject());
            const qint64 at = purchase.created_at.toMSecsSinceEpoch();
            list.upsert(std::move(purchase), at);
            changed = true;
        }
        for (const QString &id : removed.value(tPurchases))
            changed |= list.remove(id);
    }
    {
        auto list = ordered(data.expenses, index.writtenAt[tExpenses], idOfRecord);
        for (const QJsonValue &value : rowsOf(tExpenses)) {
            ExpenseRecord expense = expenseFromRow(value.toObject());
            const qint64 at = expense.created_at.toMSecsSinceEpoch();
            list.upsert(std::move(expense), at);
            changed = true;
        }
        for (const QString &id : removed.value(tExpenses))
            changed |= list.remove(id);
    }
    {
        auto list = ordered(data.sales, index.writtenAt[tSales], idOfRecord);
        QHash<QString, QList<QJsonObject>> newLines = groupBySale(rowsOf(tSaleItems));
        QHash<QString, QList<QJsonObject>> allLines = groupBySale(changes.relinedSaleLines);
        QSet<QString> placed;
        for (const QJsonValue &value : rowsOf(tSales)) {
            const QJsonObject row = value.toObject();
            const QString id = asId(row.value(key("id")));
            QList<SaleLine> lines;
            const SaleTransaction *held = list.find(id);
            if (changes.relinedSales.contains(id)) {
                lines = linesFromRows(allLines.value(id));
            } else if (held) {
                lines = held->lines;
            } else {
                lines = linesFromRows(newLines.value(id));
            }
            QList<SaleReturnRecord> returns = held ? held->returns : QList<SaleReturnRecord>();
            SaleTransaction sale = saleFromRow(row, std::move(lines));
            sale.returns = std::move(returns);
            const qint64 at = sale.created_at.toMSecsSinceEpoch();
            list.upsert(std::move(sale), at);
            placed.insert(id);
            changed = true;
        }
        for (const QString &id : std::as_const(changes.relinedSales)) {
            if (placed.contains(id))
                continue;
            if (SaleTransaction *held = list.find(id)) {
                held->lines = linesFromRows(allLines.value(id));
                changed = true;
            }
        }
        for (const QString &id : removed.value(tSales))
            changed |= list.remove(id);
        // A return of a sale not held (another branch's, or one removed since) is left out, as a
        // full load would leave it.
        for (auto it = arrivedReturns.cbegin(); it != arrivedReturns.cend(); ++it) {
            if (SaleTransaction *sale = list.find(it.key())) {
                placeReturns(sale->returns, it.value());
                changed = true;
            }
        }
    }
    {
        auto list = ordered(data.credit_payments, index.writtenAt[tPayments], idOfRecord, true);
        for (const QJsonValue &value : rowsOf(tPayments)) {
            CreditPaymentRecord payment = creditPaymentFromRow(value.toObject());
            const qint64 at = payment.created_at.toMSecsSinceEpoch();
            list.upsert(std::move(payment), at);
            changed = true;
        }
        for (const QString &id : removed.value(tPayments))
            changed |= list.remove(id);
    }
    {
        auto list = ordered(data.audit_logs, index.writtenAt[tAudit], idOfRecord);
        for (const QJsonValue &value : rowsOf(tAudit)) {
            AuditRecord entry = auditFromRow(value.toObject());
            const qint64 at = entry.created_at.toMSecsSinceEpoch();
            list.upsert(std::move(entry), at);
            changed = true;
        }
        for (const QString &id : removed.value(tAudit))
            changed |= list.remove(id);
    }

    // Employees are few: rebuilt whenever anything they are made from changed.
    bool staffChanged = false;
    {
        QHash<QString, qint64> &at = index.writtenAt[tMembers];
        for (const QJsonValue &value : rowsOf(tMembers)) {
            const QJsonObject row = value.toObject();
            const QString id = asId(row.value(key("id")));
            if (isActive(row)) {
                index.members.insert(id, row);
                at.insert(id, writtenAt(row));
            } else {
                index.members.remove(id);
                at.remove(id);
            }
            staffChanged = true;
        }
        for (const QString &id : removed.value(tMembers)) {
            staffChanged |= index.members.remove(id) > 0;
            at.remove(id);
        }
        const QJsonArray profileRows = rowsOf(tProfiles);
        for (const QJsonArray *rows : std::initializer_list<const QJsonArray *>{&profileRows, &changes.newStaffProfiles}) {
            for (const QJsonValue &value : *rows) {
                const QJsonObject row = value.toObject();
                index.profiles.insert(asId(row.value(key("user_id"))), row);
                staffChanged = true;
            }
        }
        // Profiles are held by user id; their tombstones name the row's own id.
        const QStringList removedProfiles = removed.value(tProfiles);
        for (auto it = index.profiles.begin(); it != index.profiles.end();) {
            if (removedProfiles.contains(asId(it->value(key("id"))))) {
                it = index.profiles.erase(it);
                staffChanged = true;
            } else {
                ++it;
            }
        }
        for (const QJsonValue &value : rowsOf(tLogins)) {
            putLogin(index, value.toObject());
            staffChanged = true;
        }
        for (const QString &id : removed.value(tLogins))
            staffChanged |= index.logins.remove(id) > 0;
        // Profiles of people who are no longer staff are not kept, as a full load would not.
        if (staffChanged) {
            const QStringList staff = staffUserIds(index);
            for (auto it = index.profiles.begin(); it != index.profiles.end();) {
                if (!staff.contains(it.key()))
                    it = index.profiles.erase(it);
                else
                    ++it;
            }
            data.employees = buildEmployees(index);
            changed = true;
        }
    }

    index.watermark = changes.watermark;
    result.changed = changed;
    return result;
}

} // namespace ledgora::sync
