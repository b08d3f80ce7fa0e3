// Suppliers and expenses: records that are only ever added, without audit entries.

#include "core/store/catalogue/CatalogueStore.h"

#include "core/backend/BackendClient.h"
#include "core/models/Clock.h"
#include "core/models/Uuid.h"
#include "core/store/AppStore.h"

#include <QJsonObject>

namespace ledgora {

void CatalogueStore::addSupplier(const QString &name, const QString &phone)
{
    const std::optional<QString> &businessId = m_store.business().business_id;
    const QString userId = signedInUserId();
    if (!businessId || userId.isEmpty())
        return;

    PersonRecord supplier;
    supplier.id = newUuid();
    supplier.branch_id = m_store.business().currentBranchId();
    supplier.name = name.trimmed();
    supplier.phone = phone.trimmed();
    suppliers.append(supplier);
    m_store.notifyListeners();

    const QJsonObject row{
        {QStringLiteral("id"), supplier.id},
        {QStringLiteral("business_id"), *businessId},
        {QStringLiteral("branch_id"), supplier.branch_id},
        {QStringLiteral("name"), supplier.name},
        {QStringLiteral("phone"), supplier.phone},
        {QStringLiteral("created_by"), userId},
    };
    BackendClient &client = m_store.client();
    m_store.guard(AppStore::Write([&client, row] { return client.insert(QStringLiteral("suppliers"), row); }),
                  false, QStringLiteral("insert into suppliers"));
}

void CatalogueStore::addExpense(const QString &title, double amount)
{
    const std::optional<QString> &businessId = m_store.business().business_id;
    const QString userId = signedInUserId();
    if (!businessId || userId.isEmpty())
        return;

    ExpenseRecord expense;
    expense.id = newUuid();
    expense.branch_id = m_store.business().currentBranchId();
    expense.title = title;
    expense.amount = amount;
    expense.created_at = Clock::now();
    expenses.append(expense);
    m_store.notifyListeners();

    // created_at is the backend's; the next load shows its time.
    const QJsonObject row{
        {QStringLiteral("id"), expense.id},
        {QStringLiteral("business_id"), *businessId},
        {QStringLiteral("branch_id"), expense.branch_id},
        {QStringLiteral("title"), expense.title},
        {QStringLiteral("amount"), expense.amount},
        {QStringLiteral("created_by"), userId},
    };
    BackendClient &client = m_store.client();
    m_store.guard(AppStore::Write([&client, row] { return client.insert(QStringLiteral("expenses"), row); }),
                  false, QStringLiteral("insert into expenses"));
}

} // namespace ledgora
