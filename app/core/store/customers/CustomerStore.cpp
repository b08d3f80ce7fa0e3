#include "core/store/customers/CustomerStore.h"

#include "core/store/AppStore.h"

namespace ledgora {

CustomerStore::CustomerStore(AppStore &store)
    : m_store(store)
{
    QObject::connect(&store, &AppStore::changed, &store, [this] { m_index.reset(); });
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
        if (sale.branch_id == branchId && isCreditSale(sale))
            result.append(sale);
    }
    return result;
}

const CustomerSalesIndex &CustomerStore::salesIndex() const
{
    const QList<SaleTransaction> &sales = m_store.till().sales;
    const QString branchId = m_store.business().currentBranchId();
    if (!m_index || !m_index->isFor(sales, credit_payments, customers, branchId))
        m_index.emplace(sales, credit_payments, customers, branchId);
    return *m_index;
}

QList<SaleTransaction> CustomerStore::salesForCustomer(const PersonRecord &customer) const
{
    const CustomerSalesIndex &index = salesIndex();
    QList<SaleTransaction> result;
    const std::vector<int> ranks = index.customerRanks(customer);
    result.reserve(qsizetype(ranks.size()));
    for (int rank : ranks)
        result.append(index.sale(rank));
    return result;
}

double CustomerStore::customerTotalSpent(const PersonRecord &customer) const
{
    return customerFigures(customer).totalSpent;
}

std::optional<QDateTime> CustomerStore::customerLastPurchase(const PersonRecord &customer) const
{
    return customerFigures(customer).lastPurchase;
}

double CustomerStore::customerCreditPaid(const PersonRecord &customer) const
{
    return customerFigures(customer).creditPaid;
}

double CustomerStore::customerOutstandingDebt(const PersonRecord &customer) const
{
    return customerFigures(customer).outstandingDebt;
}

CustomerSalesIndex::CustomerFigures CustomerStore::customerFigures(const PersonRecord &customer) const
{
    return salesIndex().customerFigures(customer);
}

double CustomerStore::creditPaidForSale(const QString &saleId) const
{
    return salesIndex().paidForSale(saleId);
}

QList<CreditPaymentRecord> CustomerStore::creditPaymentsForSale(const QString &saleId) const
{
    const CustomerSalesIndex &index = salesIndex();
    QList<CreditPaymentRecord> result;
    for (qsizetype position : index.paymentsForSale(saleId))
        result.append(index.payments().at(position));
    return result;
}

double CustomerStore::creditBalanceForSale(const SaleTransaction &sale) const
{
    return creditBalance(sale.total() - sale.debtReduction(), creditPaidForSale(sale.id));
}

void CustomerStore::clear()
{
    customers.clear();
    credit_payments.clear();
    m_index.reset();
}

} // namespace ledgora
