#include "core/store/customers/CustomerStore.h"

#include "core/store/AppStore.h"

namespace ledgora {

CustomerStore::CustomerStore(AppStore &store)
    : m_store(store)
{
}

QList<PersonRecord> CustomerStore::branchCustomers() const
{
    return recordsOfBranch(customers, m_store.business().currentBranchId());
}

QList<SaleTransaction> CustomerStore::branchCreditSales() const
{
    QList<SaleTransaction> result;
    const QString branchId = m_store.business().currentBranchId();
    for (const SaleTransaction &sale : m_store.till().sales) {
        if (sale.branch_id == branchId
            && sale.payment_method.toLower() == QLatin1String("credit"))
            result.append(sale);
    }
    return result;
}

void CustomerStore::clear()
{
    customers.clear();
    credit_payments.clear();
}

} // namespace ledgora
