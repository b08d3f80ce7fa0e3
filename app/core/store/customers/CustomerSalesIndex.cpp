#include "core/store/customers/CustomerSalesIndex.h"

#include "core/store/customers/CreditFigures.h"
#include "core/store/customers/CustomerMatching.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace ledgora {

namespace {

const std::vector<int> &noRanks()
{
    static const std::vector<int> none;
    return none;
}

const std::vector<int> &ranksOf(const QHash<QString, std::vector<int>> &table, const QString &key)
{
    const auto it = table.constFind(key);
    return it == table.constEnd() ? noRanks() : *it;
}

} // namespace

CustomerSalesIndex::CustomerSalesIndex(const QList<SaleTransaction> &sales,
                                       const QList<CreditPaymentRecord> &payments,
                                       const QString &branchId)
    : m_sales(&sales)
    , m_payments(&payments)
    , m_salesData(sales.constData())
    , m_salesSize(sales.size())
    , m_paymentsData(payments.constData())
    , m_paymentsSize(payments.size())
    , m_branchId(branchId)
{
    for (qsizetype i = 0; i < payments.size(); ++i) {
        const CreditPaymentRecord &payment = payments.at(i);
        m_paidBySale[payment.sale_id] += payment.amount;
        m_paymentsBySale[payment.sale_id].push_back(i);
    }

    // The branch's sales, newest first; the order of equal times is left as the list has it.
    std::vector<qsizetype> positions;
    for (qsizetype i = 0; i < sales.size(); ++i) {
        if (sales.at(i).branch_id == branchId)
            positions.push_back(i);
    }
    std::vector<qint64> at(size_t(sales.size()));
    for (qsizetype i : positions) {
        const QDateTime &t = sales.at(i).created_at;
        at[size_t(i)] = t.isValid() ? t.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    }
    std::stable_sort(positions.begin(), positions.end(),
                     [&at](qsizetype a, qsizetype b) { return at[size_t(a)] > at[size_t(b)]; });

    m_ranked.reserve(positions.size());
    for (qsizetype position : positions) {
        const SaleTransaction &sale = sales.at(position);
        const int rank = int(m_ranked.size());
        Ranked ranked;
        ranked.position = position;
        ranked.total = sale.total();
        ranked.credit = isCreditSale(sale);
        if (ranked.credit) {
            ranked.paid = m_paidBySale.value(sale.id, 0.0);
            ranked.balance = creditBalance(ranked.total, ranked.paid);
            m_creditRanks.push_back(rank);
        }
        m_ranked.push_back(ranked);

        if (!sale.customer_id.isEmpty())
            m_byCustomerId[sale.customer_id].push_back(rank);
        const QString key = customerKey(salePhone(sale));
        if (!key.isEmpty())
            m_byPhoneKey[key].push_back(rank);
        const QString name = customerMatchName(saleName(sale));
        if (!name.isEmpty())
            m_byName[name].push_back(rank);
    }
}

bool CustomerSalesIndex::isFor(const QList<SaleTransaction> &sales,
                               const QList<CreditPaymentRecord> &payments,
                               const QString &branchId) const
{
    return &sales == m_sales && sales.constData() == m_salesData && sales.size() == m_salesSize
        && &payments == m_payments && payments.constData() == m_paymentsData
        && payments.size() == m_paymentsSize && branchId == m_branchId;
}

std::vector<qsizetype> CustomerSalesIndex::paymentsForSale(const QString &saleId) const
{
    const auto it = m_paymentsBySale.constFind(saleId);
    if (it == m_paymentsBySale.constEnd())
        return {};
    std::vector<qsizetype> result = *it;
    std::stable_sort(result.begin(), result.end(), [this](qsizetype a, qsizetype b) {
        return m_payments->at(a).created_at > m_payments->at(b).created_at;
    });
    return result;
}

std::vector<int> CustomerSalesIndex::customerRanks(const PersonRecord &customer) const
{
    // Rule a (the customer id) and then either rule b (the phone key) or rule c (the name, for a
    // customer without a phone). A sale found by both is listed once.
    const std::vector<int> &byId =
        customer.id.isEmpty() ? noRanks() : ranksOf(m_byCustomerId, customer.id);
    const QString key = customerKey(customer.phone);
    const std::vector<int> *second = nullptr;
    if (!key.isEmpty()) {
        second = &ranksOf(m_byPhoneKey, key);
    } else {
        const QString name = customerMatchName(customer.name);
        if (!name.isEmpty())
            second = &ranksOf(m_byName, name);
    }
    if (!second || second->empty())
        return byId;
    std::vector<int> merged;
    merged.reserve(byId.size() + second->size());
    std::set_union(byId.begin(), byId.end(), second->begin(), second->end(),
                   std::back_inserter(merged));
    return merged;
}

CustomerSalesIndex::CustomerFigures CustomerSalesIndex::customerFigures(const PersonRecord &customer) const
{
    CustomerFigures figures;
    const std::vector<int> ranks = customerRanks(customer);
    figures.purchases = int(ranks.size());
    for (int rank : ranks) {
        const Ranked &ranked = m_ranked[size_t(rank)];
        figures.totalSpent += ranked.total;
        if (ranked.credit) {
            figures.creditPaid += ranked.paid;
            figures.outstandingDebt += ranked.balance;
        }
    }
    if (!ranks.empty())
        figures.lastPurchase = sale(ranks.front()).created_at;
    return figures;
}

} // namespace ledgora
