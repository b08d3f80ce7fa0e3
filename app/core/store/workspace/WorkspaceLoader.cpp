// Reading a workspace: which business the signed-in user belongs to, in which role and branch,
// and every record of that business.

#include "core/store/workspace/WorkspaceLoader.h"

#include "core/backend/BackendClient.h"
#include "core/constants/BusinessOptions.h"
#include "core/models/AppError.h"
#include "core/models/RowDecoding.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>

#include <QCoroTimer>

#include <algorithm>
#include <chrono>

namespace ledgora {

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

Query businessQuery(const char *table, const QString &businessId)
{
    return Query(QString::fromLatin1(table)).whereEq(key("business_id"), businessId);
}

// Turning rows into records takes a noticeable while on a large business (tens of thousands of
// sales and their lines), and it runs on the thread that also asks for the next page of every
// table still arriving. Done in slices with a turn of the event loop between them, the building
// overlaps the fetching instead of holding it up.
class RowSlices
{
public:
    static constexpr qsizetype rowsPerSlice = 1000;
    // True after every rowsPerSlice rows: time to let the event loop run.
    bool due() { return ++m_rows % rowsPerSlice == 0; }

private:
    qsizetype m_rows = 0;
};

QCoro::Task<void> letEventsRun()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

// The rows newest first by a timestamp column, unreadable or missing times last, ties in the order
// received. The backend is asked for this order as well; sorting here keeps it whatever order the
// paged read used.
QList<QJsonObject> newestFirst(const QJsonArray &rows, const QString &column)
{
    struct Keyed
    {
        std::optional<QDateTime> at;
        QJsonObject row;
    };
    QList<Keyed> keyed;
    keyed.reserve(rows.size());
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        const QJsonValue at = row.value(column);
        keyed.append({at.isString() ? parseIsoDateTime(at.toString()) : std::nullopt, row});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (!a.at || !b.at)
            return a.at.has_value() && !b.at.has_value();
        return *a.at > *b.at;
    });
    QList<QJsonObject> result;
    result.reserve(keyed.size());
    for (Keyed &entry : keyed)
        result.append(std::move(entry.row));
    return result;
}

} // namespace

WorkspaceLoader::WorkspaceLoader(BackendClient &client)
    : m_client(client)
{
}

QCoro::Task<WorkspaceSnapshot> WorkspaceLoader::load(QString userId, QString sessionEmail)
{
    WorkspaceSnapshot loaded;
    QJsonArray businesses =
        co_await m_client.select(Query(key("businesses")).limitTo(20));
    if (businesses.isEmpty())
        throw AppError(
            QStringLiteral("This account is not assigned to a Ledgora Business workspace."));

    // A user who owns a business and also works in another one gets the own business,
    // whatever order the backend returns them in.
    QJsonObject business = businesses.first().toObject();
    for (const QJsonValue &value : businesses) {
        if (textForm(value.toObject().value(key("owner_user_id"))) == userId) {
            business = value.toObject();
            break;
        }
    }
    const bool owner = textForm(business.value(key("owner_user_id"))) == userId;

    loaded.businessId = asId(business.value(key("id")));
    loaded.businessName = asText(business.value(key("name")));
    loaded.businessType = asText(business.value(key("business_type")));
    loaded.businessAddress = asText(business.value(key("address")));
    loaded.autoLockMinutes = asInt(business.value(key("auto_lock_minutes")));
    if (loaded.autoLockMinutes != 10 && loaded.autoLockMinutes != 15
        && loaded.autoLockMinutes != 30)
        loaded.autoLockMinutes = 10;

    const QString currencyCode = asTextOr(business.value(key("currency_code")),
                                          QStringLiteral("NGN"));
    const QString currencySymbol = asTextOr(business.value(key("currency_symbol")),
                                            QStringLiteral("₦"));
    loaded.currency = findCurrency(currencyCode)
                          .value_or(CurrencyOption{currencyCode, currencyCode, currencySymbol});

    // The reads below do not depend on each other: start them all, then take their results
    // in order, so that the first failure in that order is the one reported.
    QCoro::Task<std::optional<QJsonObject>> profileTask =
        m_client.maybeSingle(Query(key("profiles")).whereEq(key("user_id"), userId));
    std::optional<QCoro::Task<std::optional<QJsonObject>>> membershipTask;
    if (!owner) {
        membershipTask = m_client.maybeSingle(businessQuery("business_members", loaded.businessId)
                                                  .whereEq(key("user_id"), userId)
                                                  .whereEq(key("active"), true));
    }
    QCoro::Task<QJsonArray> branchesTask =
        m_client.selectAll(businessQuery("branches", loaded.businessId));
    QCoro::Task<BusinessData> dataTask = loadBusinessData(loaded.businessId);

    const std::optional<QJsonObject> profile = co_await profileTask;
    const QJsonObject profileRow = profile.value_or(QJsonObject());
    loaded.ownerEmail = !sessionEmail.isEmpty() ? sessionEmail
                                                : asText(profileRow.value(key("email")));
    const QString fullName = asText(profileRow.value(key("full_name")));

    UserRole role = UserRole::owner;
    QString branchId;
    if (owner) {
        loaded.ownerName = fullName;
    } else {
        const std::optional<QJsonObject> membership = co_await *membershipTask;
        if (!membership)
            throw AppError(QStringLiteral("Employee membership is inactive or missing."));
        role = roleFromLabel(textForm(membership->value(key("role"))));
        branchId = asText(membership->value(key("branch_id")));
    }

    const QJsonArray branchRows = co_await branchesTask;
    for (const QJsonValue &row : branchRows)
        loaded.branches.append(branchFromRow(row.toObject()));

    // An owner starts on the first branch after every load, whichever was active before.
    if (owner)
        branchId = loaded.branches.isEmpty() ? QString() : loaded.branches.first().id;
    loaded.activeBranchId = branchId;

    QString displayName = fullName;
    if (displayName.isEmpty())
        displayName = sessionEmail;
    if (displayName.isEmpty())
        displayName = QStringLiteral("User");
    loaded.user = SessionUser{userId, displayName, role, branchId};

    loaded.data = co_await dataTask;
    co_return loaded;
}

QCoro::Task<BusinessData> WorkspaceLoader::loadBusinessData(QString businessId)
{
    // Every table is read in full, page by page: a hosted project answers at most a fixed number
    // of rows per request, and a store that stopped there would silently lose sales.
    QCoro::Task<QJsonArray> suppliersTask = m_client.selectAll(businessQuery("suppliers", businessId));
    QCoro::Task<QJsonArray> customersTask = m_client.selectAll(businessQuery("customers", businessId));
    QCoro::Task<QJsonArray> productsTask = m_client.selectAll(businessQuery("products", businessId));
    QCoro::Task<QJsonArray> purchasesTask = m_client.selectAll(businessQuery("purchases", businessId));
    QCoro::Task<QJsonArray> expensesTask = m_client.selectAll(businessQuery("expenses", businessId));
    QCoro::Task<QJsonArray> salesTask = m_client.selectAll(businessQuery("sales", businessId));
    QCoro::Task<QJsonArray> saleItemsTask = m_client.selectAll(businessQuery("sale_items", businessId));
    QCoro::Task<QJsonArray> paymentsTask = m_client.selectAll(
        businessQuery("credit_payments", businessId).orderBy(key("created_at"), false));
    QCoro::Task<QJsonArray> loginEventsTask = m_client.selectAll(
        businessQuery("employee_login_events", businessId).orderBy(key("logged_in_at"), false));
    QCoro::Task<QJsonArray> membersTask = m_client.selectAll(
        businessQuery("business_members", businessId).whereEq(key("active"), true));
    QCoro::Task<QJsonArray> auditTask = m_client.selectAll(businessQuery("audit_logs", businessId));

    BusinessData data;
    RowSlices slices;

    const QJsonArray supplierRows = co_await suppliersTask;
    QHash<QString, QString> supplierNames;
    data.suppliers.reserve(supplierRows.size());
    for (const QJsonValue &row : supplierRows) {
        PersonRecord supplier = personFromRow(row.toObject());
        supplierNames.insert(supplier.id, supplier.name); // a later duplicate id wins
        data.suppliers.append(std::move(supplier));
        if (slices.due())
            co_await letEventsRun();
    }

    const QJsonArray customerRows = co_await customersTask;
    data.customers.reserve(customerRows.size());
    for (const QJsonValue &row : customerRows) {
        data.customers.append(personFromRow(row.toObject()));
        if (slices.due())
            co_await letEventsRun();
    }

    const QJsonArray productRows = co_await productsTask;
    data.products.reserve(productRows.size());
    for (const QJsonValue &row : productRows) {
        data.products.append(productFromRow(row.toObject(), supplierNames));
        if (slices.due())
            co_await letEventsRun();
    }

    const QJsonArray purchaseRows = co_await purchasesTask;
    data.purchases.reserve(purchaseRows.size());
    for (const QJsonValue &row : purchaseRows) {
        data.purchases.append(purchaseFromRow(row.toObject()));
        if (slices.due())
            co_await letEventsRun();
    }

    const QJsonArray expenseRows = co_await expensesTask;
    data.expenses.reserve(expenseRows.size());
    for (const QJsonValue &row : expenseRows) {
        data.expenses.append(expenseFromRow(row.toObject()));
        if (slices.due())
            co_await letEventsRun();
    }

    // The sales are built as soon as they are here, while the lines (more rows, more pages) are
    // still arriving; the lines are put in afterwards. The list is sized once: each of tens of
    // thousands of sales would be moved again at every growth otherwise.
    const QJsonArray saleRows = co_await salesTask;
    data.sales.reserve(saleRows.size());
    for (const QJsonValue &row : saleRows) {
        data.sales.append(saleFromRow(row.toObject(), {}));
        if (slices.due())
            co_await letEventsRun();
    }
    const QJsonArray itemRows = co_await saleItemsTask;
    QHash<QString, QList<SaleLine>> linesBySale;
    linesBySale.reserve(data.sales.size());
    for (const QJsonValue &value : itemRows) {
        const QJsonObject row = value.toObject();
        linesBySale[asId(row.value(key("sale_id")))].append(saleLineFromRow(row));
        if (slices.due())
            co_await letEventsRun();
    }
    // Lines whose sale is not among the sales are dropped.
    for (SaleTransaction &sale : data.sales)
        sale.lines = linesBySale.value(sale.id);

    const QJsonArray paymentRows = co_await paymentsTask;
    data.credit_payments.reserve(paymentRows.size());
    for (const QJsonObject &row : newestFirst(paymentRows, key("created_at"))) {
        data.credit_payments.append(creditPaymentFromRow(row));
        if (slices.due())
            co_await letEventsRun();
    }

    const QJsonArray loginEventRows = co_await loginEventsTask;
    QHash<QString, QList<QDateTime>> loginsByUser;
    for (const QJsonObject &row : newestFirst(loginEventRows, key("logged_in_at")))
        loginsByUser[asId(row.value(key("user_id")))].append(
            asTimestamp(row.value(key("logged_in_at"))));

    const QJsonArray memberRows = co_await membersTask;
    QList<QJsonObject> staff;
    QStringList staffIds;
    QSet<QString> seenIds;
    for (const QJsonValue &value : memberRows) {
        const QJsonObject row = value.toObject();
        // Exactly "owner": a member stored as "Owner" is listed (and reads as an owner).
        if (textForm(row.value(key("role"))) == QLatin1String("owner"))
            continue;
        staff.append(row);
        const QString staffId = asId(row.value(key("user_id")));
        if (!seenIds.contains(staffId)) {
            seenIds.insert(staffId);
            staffIds.append(staffId);
        }
    }
    // All staff profiles in one request, while the audit rows are still arriving.
    std::optional<QCoro::Task<QJsonArray>> profilesTask;
    if (!staffIds.isEmpty())
        profilesTask = m_client.selectAll(Query(key("profiles")).whereIn(key("user_id"), staffIds));

    const QJsonArray auditRows = co_await auditTask;
    data.audit_logs.reserve(auditRows.size());
    for (const QJsonValue &row : auditRows) {
        data.audit_logs.append(auditFromRow(row.toObject()));
        if (slices.due())
            co_await letEventsRun();
    }

    // A profile that cannot be read leaves the employee with empty name, e-mail and phone.
    QHash<QString, QJsonObject> profiles;
    if (profilesTask) {
        try {
            const QJsonArray profileRows = co_await *profilesTask;
            for (const QJsonValue &value : profileRows) {
                const QJsonObject row = value.toObject();
                const QString id = asId(row.value(key("user_id")));
                if (!profiles.contains(id))
                    profiles.insert(id, row);
            }
        } catch (...) {
            profiles.clear();
        }
    }
    for (const QJsonObject &member : staff) {
        const QString memberId = asId(member.value(key("user_id")));
        const auto profile = profiles.constFind(memberId);
        data.employees.append(
            employeeFromRows(member,
                             profile == profiles.constEnd() ? std::nullopt
                                                            : std::optional<QJsonObject>(*profile),
                             loginsByUser.value(memberId)));
    }

    co_return data;
}

} // namespace ledgora
