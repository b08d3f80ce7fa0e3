// Adding a customer (the person dialog of the Customers section and the overview).

#include "core/store/customers/CustomerStore.h"

#include "core/backend/BackendClient.h"
#include "core/models/Uuid.h"
#include "core/store/AppStore.h"

#include <QJsonObject>

namespace ledgora {

void CustomerStore::addCustomer(const QString &name, const QString &phone)
{
    const std::optional<QString> &businessId = m_store.business().business_id;
    const std::optional<AuthSession> &session = m_store.client().currentSession();
    const QString userId = session ? session->userId() : QString();
    if (!businessId || userId.isEmpty())
        return;

    PersonRecord customer;
    customer.id = newUuid();
    customer.branch_id = m_store.business().currentBranchId();
    customer.name = name.trimmed();
    customer.phone = phone.trimmed();
    customers.append(customer);
    m_store.notifyListeners();

    const QJsonObject row{
        {QStringLiteral("id"), customer.id},
        {QStringLiteral("business_id"), *businessId},
        {QStringLiteral("branch_id"), customer.branch_id},
        {QStringLiteral("name"), customer.name},
        {QStringLiteral("phone"), customer.phone},
        {QStringLiteral("created_by"), userId},
    };
    BackendClient &client = m_store.client();
    m_store.guard(AppStore::Write([&client, row] { return client.insert(QStringLiteral("customers"), row); }),
                  false, QStringLiteral("insert into customers"));
}

} // namespace ledgora
