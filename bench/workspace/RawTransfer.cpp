#include "RawTransfer.h"

#include "core/backend/BackendClient.h"
#include "core/models/RowDecoding.h"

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
    const bool owner = textForm(business.value(key("owner_user_id"))) == userId;
    const QString businessId = asId(business.value(key("id")));

    // Started in the order the store starts them, all before the first wait.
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
    QCoro::Task<QJsonArray> customersTask = client.selectAll(businessQuery("customers", businessId));
    QCoro::Task<QJsonArray> productsTask = client.selectAll(businessQuery("products", businessId));
    QCoro::Task<QJsonArray> purchasesTask = client.selectAll(businessQuery("purchases", businessId));
    QCoro::Task<QJsonArray> expensesTask = client.selectAll(businessQuery("expenses", businessId));
    QCoro::Task<QJsonArray> salesTask = client.selectAll(businessQuery("sales", businessId));
    QCoro::Task<QJsonArray> saleItemsTask = client.selectAll(businessQuery("sale_items", businessId));
    QCoro::Task<QJsonArray> paymentsTask = client.selectAll(
        businessQuery("credit_payments", businessId).orderBy(key("created_at"), false));
    QCoro::Task<QJsonArray> loginEventsTask = client.selectAll(
        businessQuery("employee_login_events", businessId).orderBy(key("logged_in_at"), false));
    QCoro::Task<QJsonArray> membersTask = client.selectAll(
        businessQuery("business_members", businessId).whereEq(key("active"), true));
    QCoro::Task<QJsonArray> auditTask = client.selectAll(businessQuery("audit_logs", businessId));

    took((co_await profileTask) ? 1 : 0);
    if (membershipTask)
        took((co_await *membershipTask) ? 1 : 0);
    took((co_await branchesTask).size());
    took((co_await suppliersTask).size());
    took((co_await customersTask).size());
    took((co_await productsTask).size());
    took((co_await purchasesTask).size());
    took((co_await expensesTask).size());
    took((co_await salesTask).size());
    took((co_await saleItemsTask).size());
    took((co_await paymentsTask).size());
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
