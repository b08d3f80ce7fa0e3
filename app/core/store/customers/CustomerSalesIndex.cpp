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

} // namespace

CustomerSalesIndex::CustomerSalesIndex(const QList<SaleTransaction> &sales,
                                       const QList<CreditPaymentRecord> &payments,
                                       const QList<PersonRecord> &customers,
                                       const QString &branchId)
    : m_sales(&sales)
    , m_payments(&payments)
    , m_salesData(sales.constData())
    , m_salesSize(sales.size())
    , m_paymentsData(payments.constData())
    , m_paymentsSize(payments.size())
    , m_branchId(branchId)
    , m_customers(&customers)
    , m_customersData(customers.constData())
    , m_customersSize(customers.size())
{
    m_paymentsBySale.reserve(payments.size());
    for (qsizetype i = 0; i < payments.size(); ++i) {
        const CreditPaymentRecord &payment = payments.at(i);
        SalePayments &paid = m_paymentsBySale[payment.sale_id];
        paid.amount += payment.amount;
        paid.positions.push_back(i);
    }

    // The branch's sales, newest first; the order of equal times is left as the list has it.
    std::vector<qsizetype> positions;
    for (qsizetype i = 0; i < sales.size(); ++i) {
        if (sales.at(i).branch_id == branchId)
            positions.push_back(i);
    }
    sortNewestFirst(sales, positions);

    m_ranked.reserve(positions.size());
    for (qsizetype position : positions) {
        const SaleTransaction &sale = sales.at(position);
        const int rank = int(m_ranked.size());
        Ranked ranked;
        ranked.position = position;
        ranked.total = sale.netTotal();
        ranked.credit = isCreditSale(sale);
        if (ranked.credit) {
            // What was paid and not given back by a return: total less paid is then what the
            // sale still owes after returns took their part off the debt.
            ranked.paid = paidForSale(sale.id) - sale.refundedAmount();
            ranked.balance = creditBalance(ranked.total, ranked.paid);
            m_creditRanks.push_back(rank);
        }
        m_ranked.push_back(ranked);
    }
}

const CustomerSalesIndex::CustomerTables &CustomerSalesIndex::customerTables() const
{
    if (m_customerTables)
        return *m_customerTables;
    CustomerTables &tables = m_customerTables.emplace();
    // A slot per key that some customer has: a sale is then looked up in these small tables
    // instead of being filed under every id, phone and name it carries.
    auto slotFor = [&tables](QHash<QString, int> &table, const QString &key) {
        if (table.contains(key))
            return;
        table.insert(key, int(tables.ranks.size()));
        tables.ranks.emplace_back();
    };
    for (const PersonRecord &customer : *m_customers) {
        if (!customer.id.isEmpty())
            slotFor(tables.byId, customer.id);
        if (const QString key = customerKey(customer.phone); !key.isEmpty()) {
            slotFor(tables.byPhoneKey, key);
        } else if (const QString name = customerMatchName(customer.name); !name.isEmpty()) {
            slotFor(tables.byName, name);
        }
    }
    auto file = [&tables](const QHash<QString, int> &table, const QString &key, int rank) {
        const auto it = table.constFind(key);
        if (it != table.constEnd())
            tables.ranks[size_t(*it)].push_back(rank);
    };
    for (int rank = 0; rank < saleCount(); ++rank) {
        const SaleTransaction &s = sale(rank);
        if (!s.customer_id.isEmpty())
            file(tables.byId, s.customer_id, rank);
        if (const QString &phone = salePhone(s); !phone.isEmpty() && !tables.byPhoneKey.isEmpty())
            file(tables.byPhoneKey, customerKey(phone), rank);
        if (const QString &name = saleName(s); !name.isEmpty() && !tables.byName.isEmpty())
            file(tables.byName, customerMatchName(name), rank);
    }
    return tables;
}

void CustomerSalesIndex::sortNewestFirst(const QList<SaleTransaction> &sales, std::vector<qsizetype> &positions)
{
    // Turning every time into milliseconds since the epoch asks the time zone rules once per sale
    // (microseconds each; on Linux without TZ set, a look at /etc/localtime each time): seconds
    // for a large branch. The local date and time are read without them, and order any two
    // sales more than a day apart exactly as their instants do, whatever the zone's offset did in
    // between. Closer ones are compared as date-times, which is exact and, within one offset,
    // quick.
    constexpr qint64 day = 24 * 3600 * 1000;
    constexpr qint64 near = day + 2 * 3600 * 1000;
    constexpr qint64 invalid = std::numeric_limits<qint64>::min();
    std::vector<qint64> wall(size_t(sales.size()), invalid);
    for (qsizetype i : positions) {
        const QDateTime &t = sales.at(i).created_at;
        if (!t.isValid())
            continue;
        const QDateTime local = t.timeSpec() == Qt::LocalTime ? t : t.toLocalTime();
        wall[size_t(i)] = local.date().toJulianDay() * day + local.time().msecsSinceStartOfDay();
    }
    std::stable_sort(positions.begin(), positions.end(), [&sales, &wall](qsizetype a, qsizetype b) {
        const qint64 wa = wall[size_t(a)];
        const qint64 wb = wall[size_t(b)];
        if (wa == invalid || wb == invalid)
            return wa > wb;
        if (wa - wb > near)
            return true;
        if (wb - wa > near)
            return false;
        return sales.at(a).created_at > sales.at(b).created_at;
    });
}

bool CustomerSalesIndex::isFor(const QList<SaleTransaction> &sales,
                               const QList<CreditPaymentRecord> &payments,
                               const QList<PersonRecord> &customers,
                               const QString &branchId) const
{
    return &sales == m_sales && sales.constData() == m_salesData && sales.size() == m_salesSize
        && &payments == m_payments && payments.constData() == m_paymentsData
        && payments.size() == m_paymentsSize && &customers == m_customers
        && customers.constData() == m_customersData && customers.size() == m_customersSize
        && branchId == m_branchId;
}

double CustomerSalesIndex::paidForSale(const QString &saleId) const
{
    const auto it = m_paymentsBySale.constFind(saleId);
    return it == m_paymentsBySale.constEnd() ? 0.0 : it->amount;
}

std::vector<qsizetype> CustomerSalesIndex::paymentsForSale(const QString &saleId) const
{
    const auto it = m_paymentsBySale.constFind(saleId);
    if (it == m_paymentsBySale.constEnd())
        return {};
    std::vector<qsizetype> result = it->positions;
    std::stable_sort(result.begin(), result.end(), [this](qsizetype a, qsizetype b) {
        return m_payments->at(a).created_at > m_payments->at(b).created_at;
    });
    return result;
}

std::vector<int> CustomerSalesIndex::customerRanks(const PersonRecord &customer) const
{
    // Rule a (the customer id) and then either rule b (the phone key) or rule c (the name, for a
    // customer without a phone). A sale found by both is listed once.
    const CustomerTables &tables = customerTables();
    const std::vector<int> *byId = nullptr;
    const std::vector<int> *second = nullptr;
    bool known = true;
    auto ranksOf = [&tables, &known](const QHash<QString, int> &table, const QString &key) {
        const auto it = table.constFind(key);
        if (it == table.constEnd()) {
            known = false;
            return &noRanks();
        }
        return &tables.ranks[size_t(*it)];
    };
    byId = customer.id.isEmpty() ? &noRanks() : ranksOf(tables.byId, customer.id);
    if (const QString key = customerKey(customer.phone); !key.isEmpty()) {
        second = ranksOf(tables.byPhoneKey, key);
    } else if (const QString name = customerMatchName(customer.name); !name.isEmpty()) {
        second = ranksOf(tables.byName, name);
    }

    if (!known) {
        // Not one of the list's customers (or changed since): the rules, sale by sale.
        std::vector<int> matched;
        for (int rank = 0; rank < saleCount(); ++rank) {
            if (saleBelongsToCustomer(sale(rank), customer))
                matched.push_back(rank);
        }
        return matched;
    }
    if (!second || second->empty())
        return *byId;
    std::vector<int> merged;
    merged.reserve(byId->size() + second->size());
    std::set_union(byId->begin(), byId->end(), second->begin(), second->end(), std::back_inserter(merged));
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
