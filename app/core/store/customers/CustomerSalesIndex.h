#pragma once

#include "core/models/Records.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace ledgora {

// What the customer and credit figures of one branch need, made once from the store's lists and
// then read for every customer and credit sale: the branch's sales newest first with their totals,
// the repayments per sale, and the sales by customer id, by phone key and by name. Asking for a
// customer's sales then costs the customer's own sales, not a pass over every sale of the branch.
//
// A sale is named by its rank: its place in the branch's sales, newest first (0 is the newest).
// The index refers to the lists it was made from (it copies none of them, so that a list changed
// in place is not detached): it is valid while they are unchanged, which isFor() tells.
class CustomerSalesIndex
{
public:
    CustomerSalesIndex(const QList<SaleTransaction> &sales,
                       const QList<CreditPaymentRecord> &payments,
                       const QString &branchId);

    // Whether it was made from these very lists (same storage and size) and branch.
    bool isFor(const QList<SaleTransaction> &sales,
               const QList<CreditPaymentRecord> &payments,
               const QString &branchId) const;

    // --- the branch's sales, newest first ---
    int saleCount() const { return int(m_ranked.size()); }
    const SaleTransaction &sale(int rank) const { return m_sales->at(m_ranked[rank].position); }
    // The sale's place in the store's sales list.
    qsizetype position(int rank) const { return m_ranked[rank].position; }
    double total(int rank) const { return m_ranked[rank].total; }
    bool isCredit(int rank) const { return m_ranked[rank].credit; }
    // Repaid on this credit sale, and what is left (0 for a sale that is not on credit).
    double paid(int rank) const { return m_ranked[rank].paid; }
    double balance(int rank) const { return m_ranked[rank].balance; }

    // The branch's credit sales, newest first.
    const std::vector<int> &creditRanks() const { return m_creditRanks; }

    // --- repayments, of every branch ---
    double paidForSale(const QString &saleId) const { return m_paidBySale.value(saleId, 0.0); }
    // Positions in the payments list of the sale's repayments, newest first.
    std::vector<qsizetype> paymentsForSale(const QString &saleId) const;
    const QList<CreditPaymentRecord> &payments() const { return *m_payments; }

    // --- customers ---
    // The ranks of the customer's sales, newest first.
    std::vector<int> customerRanks(const PersonRecord &customer) const;

    struct CustomerFigures
    {
        int purchases = 0;
        double totalSpent = 0.0;
        double creditPaid = 0.0;
        double outstandingDebt = 0.0;
        std::optional<QDateTime> lastPurchase;
    };
    CustomerFigures customerFigures(const PersonRecord &customer) const;

private:
    struct Ranked
    {
        qsizetype position = 0;
        double total = 0.0;
        double paid = 0.0;
        double balance = 0.0;
        bool credit = false;
    };

    const QList<SaleTransaction> *m_sales = nullptr;
    const QList<CreditPaymentRecord> *m_payments = nullptr;
    const SaleTransaction *m_salesData = nullptr;
    qsizetype m_salesSize = -1;
    const CreditPaymentRecord *m_paymentsData = nullptr;
    qsizetype m_paymentsSize = -1;
    QString m_branchId;
    std::vector<Ranked> m_ranked;
    std::vector<int> m_creditRanks;
    QHash<QString, double> m_paidBySale;
    QHash<QString, std::vector<qsizetype>> m_paymentsBySale; // in list order
    QHash<QString, std::vector<int>> m_byCustomerId;
    QHash<QString, std::vector<int>> m_byPhoneKey;
    QHash<QString, std::vector<int>> m_byName;
};

} // namespace ledgora
