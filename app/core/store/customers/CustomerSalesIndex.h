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
// the repayments per sale and, on the first question about a customer, the branch's sales of every
// customer by what the matching rules look at (customer id, phone key, name). Asking for a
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
                       const QList<PersonRecord> &customers,
                       const QString &branchId);

    // Whether it was made from these very lists (same storage and size) and branch.
    bool isFor(const QList<SaleTransaction> &sales,
               const QList<CreditPaymentRecord> &payments,
               const QList<PersonRecord> &customers,
               const QString &branchId) const;

    // --- the branch's sales, newest first ---
    int saleCount() const { return int(m_ranked.size()); }
    const SaleTransaction &sale(int rank) const { return m_sales->at(m_ranked[rank].position); }
    // The sale's place in the store's sales list.
    qsizetype position(int rank) const { return m_ranked[rank].position; }
    double total(int rank) const { return m_ranked[rank].total; } // net of returns
    bool isCredit(int rank) const { return m_ranked[rank].credit; }
    // Repaid on this credit sale (less what returns paid back), and what is left (0 for a sale
    // that is not on credit).
    double paid(int rank) const { return m_ranked[rank].paid; }
    double balance(int rank) const { return m_ranked[rank].balance; }

    // The branch's credit sales, newest first.
    const std::vector<int> &creditRanks() const { return m_creditRanks; }

    // --- repayments, of every branch ---
    double paidForSale(const QString &saleId) const;
    // Positions in the payments list of the sale's repayments, newest first.
    std::vector<qsizetype> paymentsForSale(const QString &saleId) const;
    const QList<CreditPaymentRecord> &payments() const { return *m_payments; }

    // --- customers ---
    // The ranks of the customer's sales, newest first. Any customer may be asked about; one that
    // is not in the list the index was made from costs a pass over the branch's sales.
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
    // The keys of the list's customers, and the ranks of the sales that carry each.
    struct CustomerTables
    {
        QHash<QString, int> byId;       // customer id -> slot
        QHash<QString, int> byPhoneKey; // phone key -> slot
        QHash<QString, int> byName;     // match name of a customer without a phone -> slot
        std::vector<std::vector<int>> ranks; // per slot, ascending
    };
    const CustomerTables &customerTables() const;

    // The branch's sales (positions in `sales`) ordered newest first.
    static void sortNewestFirst(const QList<SaleTransaction> &sales, std::vector<qsizetype> &positions);

    struct SalePayments
    {
        double amount = 0.0;
        std::vector<qsizetype> positions; // in list order
    };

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
    QHash<QString, SalePayments> m_paymentsBySale;
    const QList<PersonRecord> *m_customers = nullptr;
    const PersonRecord *m_customersData = nullptr;
    qsizetype m_customersSize = -1;
    mutable std::optional<CustomerTables> m_customerTables;
};

} // namespace ledgora
