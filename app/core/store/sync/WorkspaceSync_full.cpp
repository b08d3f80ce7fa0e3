// Reading a business in full: every table side by side, the large ones in key ranges.

#include "core/store/sync/WorkspaceSync_p.h"

#include "core/backend/BackendError.h"
#include "core/store/sync/OrderedList.h"

#include <QCoroTimer>

#include <chrono>
#include <numeric>

namespace ledgora::sync {

using namespace detail;

// Builds a business's record lists together with the index kept beside them. The table reads are
// started first, profiles excepted, and then awaited in a fixed order: suppliers before products,
// which need their names, sales before their lines and returns, members before staff profiles and
// employees. The blocks for the record lists note times in the index by id and sort the list. An
// exception from a read ends the whole load, except for the profiles. The client is held by
// reference and must outlive the coroutine.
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
    // Memberships are narrowed to the active ones in the query itself, so index.members holds no
    // others after a full read.
    QCoro::Task<QJsonArray> membersTask = client.selectAll(
        businessQuery(tMembers, businessId).whereEq(key("active"), true));
    QCoro::Task<QJsonArray> auditTask = client.selectAllSplit(businessQuery(tAudit, businessId));

    WorkspaceData &data = loaded.data;
    SyncIndex &index = loaded.index;
    // One counter serves all the loops below, so the count carries over from table to table: with
    // 600 customers and 700 products the first pause comes after the 400th product, the 1000th row
    // counted. Suppliers, logins and members are not counted.
    RowSlices slices;

    {
        const QJsonArray rows = co_await suppliersTask;
        // operator[] makes the table's entry even when no row arrives, so an empty table still has
        // its own empty map in the index.
        QHash<QString, qint64> &at = index.writtenAt[tSuppliers];
        // Runs parallel to data.suppliers: times[i] is the time of the supplier at position i.
        // sortWritten pairs the two by position, so both must grow together, once per row.
        QList<qint64> times;
        for (const QJsonValue &value : rows) {
            const QJsonObject row = value.toObject();
            PersonRecord supplier = personFromRow(row);
            at.insert(supplier.id, writtenAt(row));
            times.append(writtenAt(row));
            data.suppliers.append(std::move(supplier));
        }
        // Oldest first, equal times by id: times 300, 100, 100 for ids a, c, b come out as b, c,
        // a.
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
            // Reads index.supplierNames, which the suppliers block has filled by now; moving this
            // block ahead of it would decode the products against an empty table of names.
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
            // The time comes from the decoded record here, not from the raw row, and the same
            // value goes into the index and the sort.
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
        // Orders the lines by sale key, then line number, then line id; equal_range below depends
        // on it. Lines (B,1), (A,2), (A,1) become (A,1), (A,2), (B,1), so sale A finds its two
        // lines as one run, already in order.
        std::sort(lines.begin(), lines.end());
        // Lines whose sale is not among the sales are dropped.
        for (SaleTransaction &sale : data.sales) {
            // A 36-character lower-case uuid turns into its 16 bytes and any other id stays text.
            // The two forms never compare equal, so a uuid in capitals does not match the same
            // uuid in lower case.
            const SaleKey saleKey = SaleKey::of(sale.id);
            const auto [first, end] = std::equal_range(lines.begin(), lines.end(), saleKey,
                                                       PendingLine::BySale());
            sale.lines.reserve(end - first);
            // Just the SaleLine is moved out. The sale key stays in place and BySale compares
            // nothing else, so the list is still sorted for the searches of the sales that follow.
            for (auto line = first; line != end; ++line)
                sale.lines.append(std::move(line->line));
            if (slices.due())
                co_await letEventsRun();
        }
        // Assigning a new list gives the memory back now, before the returns and the remaining
        // tables are handled; clear() would keep the capacity.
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
        // The one call here that asks for newest first. Equal times still go by rising id: times
        // 100, 200, 200 for ids c, b, a come out as a, b, c.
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
            // The number of members held so far serves as the arrival number: with two members in,
            // a row without an id is numbered 2.
            const QString id = rowIdOr(row, index.members.size());
            at.insert(id, writtenAt(row));
            index.members.insert(id, row);
        }
    }
    // All staff profiles in one request (per hundred staff), while the audit rows still arrive.
    const QStringList staff = staffUserIds(index);
    // Stays empty when there are no staff; then no profile request is made and the block that
    // awaits it is skipped.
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
                // The first row for a user wins; a repeated user_id is ignored.
                if (!index.profiles.contains(id))
                    index.profiles.insert(id, row);
            }
        } catch (...) {
            // Drops all profiles, also those put in before the failure, so the employees are never
            // built from half a set.
            index.profiles.clear();
        }
    }
    // Must come last: it draws on the members, logins and profiles in the index, which are
    // complete only now.
    data.employees = buildEmployees(index);
    co_return loaded;
}

} // namespace ledgora::sync
