#include "RawTransfer.h"

#include "core/backend/BackendClient.h"
#include "core/models/RowDecoding.h"
#include "core/store/sync/WorkspaceSync.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QStringList>

#include <optional>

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

} // namespace

QCoro::Task<RawTransferCount> rawWorkspaceTransfer(BackendClient &client, QString userId)
{
    RawTransferCount count;
    auto took = [&count](qsizetype rows) {
        ++count.requests;
        count.rows += rows;
    };

    // As the load: the businesses, the chosen one's watermark, then its row again.
    const QJsonArray businesses = co_await client.select(Query(key("businesses")).limitTo(20));
    took(businesses.size());
    if (businesses.isEmpty())
        co_return count;
    QJsonObject business = businesses.first().toObject();
    for (const QJsonValue &value : businesses) {
        if (textForm(value.toObject().value(key("owner_user_id"))) == userId) {
            business = value.toObject();
            break;
        }
    }
    const QString businessId = asId(business.value(key("id")));
    co_await sync::readWatermark(client, businessId);
    ++count.requests;
    {
        const QJsonArray again =
            co_await client.select(Query(key("businesses")).whereEq(key("id"), businessId));
        took(again.size());
        if (again.isEmpty())
            co_return count;
        business = again.first().toObject();
    }
    const bool owner = textForm(business.value(key("owner_user_id"))) == userId;

    // Started in the order the store starts them, all before the first wait, and read the way it
    // reads them: the large tables in key ranges side by side, sales and their lines page by page
    // (each page parsed and dropped here, where the load builds its records from it), the returns
    // and their items as well.
    QCoro::Task<std::optional<QJsonObject>> profileTask =
        client.maybeSingle(Query(key("profiles")).whereEq(key("user_id"), userId));
    std::optional<QCoro::Task<std::optional<QJsonObject>>> membershipTask;
    if (!owner) {
        membershipTask = client.maybeSingle(businessQuery("business_members", businessId)
                                                .whereEq(key("user_id"), userId)
                                                .whereEq(key("active"), true));
    }
    QCoro::Task<QJsonArray> branchesTask = client.selectAll(businessQuery("branches", businessId));
    QCoro::Task<QJsonArray> suppliersTask = client.selectAll(businessQuery("suppliers", businessId));
    QCoro::Task<QJsonArray> customersTask = client.selectAllSplit(businessQuery("customers", businessId));
    QCoro::Task<QJsonArray> productsTask = client.selectAllSplit(businessQuery("products", businessId));
    QCoro::Task<QJsonArray> purchasesTask = client.selectAllSplit(businessQuery("purchases", businessId));
    QCoro::Task<QJsonArray> expensesTask = client.selectAllSplit(businessQuery("expenses", businessId));
    qsizetype saleRows = 0;
    qsizetype lineRows = 0;
    QCoro::Task<void> salesTask = client.selectAllSplitPages(
        businessQuery("sales", businessId), [&saleRows](const QJsonArray &page) { saleRows += page.size(); });
    QCoro::Task<void> saleItemsTask = client.selectAllSplitPages(
        businessQuery("sale_items", businessId), [&lineRows](const QJsonArray &page) { lineRows += page.size(); });
    QCoro::Task<QJsonArray> paymentsTask = client.selectAllSplit(businessQuery("credit_payments", businessId));
    QCoro::Task<QJsonArray> returnsTask = client.selectAll(businessQuery("sale_returns", businessId));
    QCoro::Task<QJsonArray> returnItemsTask = client.selectAll(businessQuery("sale_return_items", businessId));
    QCoro::Task<QJsonArray> loginEventsTask = client.selectAll(businessQuery("employee_login_events", businessId));
    QCoro::Task<QJsonArray> membersTask = client.selectAll(
        businessQuery("business_members", businessId).whereEq(key("active"), true));
    QCoro::Task<QJsonArray> auditTask = client.selectAllSplit(businessQuery("audit_logs", businessId));

    took((co_await profileTask) ? 1 : 0);
    if (membershipTask)
        took((co_await *membershipTask) ? 1 : 0);
    took((co_await branchesTask).size());
    took((co_await suppliersTask).size());
    took((co_await customersTask).size());
    took((co_await productsTask).size());
    took((co_await purchasesTask).size());
    took((co_await expensesTask).size());
    co_await salesTask;
    took(saleRows);
    co_await saleItemsTask;
    took(lineRows);
    took((co_await paymentsTask).size());
    took((co_await returnsTask).size());
    took((co_await returnItemsTask).size());
    took((co_await loginEventsTask).size());

    // The staff profiles take the members' ids, as the store's one profile request does.
    const QJsonArray memberRows = co_await membersTask;
    took(memberRows.size());
    QStringList staffIds;
    QSet<QString> seen;
    for (const QJsonValue &value : memberRows) {
        const QJsonObject row = value.toObject();
        if (textForm(row.value(key("role"))) == QLatin1String("owner"))
            continue;
        const QString id = asId(row.value(key("user_id")));
        if (!seen.contains(id)) {
            seen.insert(id);
            staffIds.append(id);
        }
    }
    std::optional<QCoro::Task<QJsonArray>> profilesTask;
    if (!staffIds.isEmpty())
        profilesTask = client.selectAll(Query(key("profiles")).whereIn(key("user_id"), staffIds));

    took((co_await auditTask).size());
    if (profilesTask)
        took((co_await *profilesTask).size());
    co_return count;
}

} // namespace ledgora
