#pragma once

#include "core/models/Records.h"
#include "core/store/customers/CreditFigures.h"
#include "core/store/customers/CustomerMatching.h"
#include "core/store/customers/CustomerSalesIndex.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace ledgora {

class AppStore;

// Customers and credit: the customers of every branch and the payments made against credit
// sales. The credit sales themselves are sales, kept by the till.
//
// Every figure is computed from the store's lists: a customer's sales by the matching rules of
// CustomerMatching.h, a credit sale's balance from the repayments. They are answered from a
// CustomerSalesIndex of the active branch, made on the first question after each store change.
//
// Files: CustomerStore.cpp (views and figures), CustomerStore_update.cpp (updateCustomer),
// CustomerStore_credit.cpp (recordCreditPayment), CustomerStore_add.cpp (addCustomer).
class CustomerStore
{
public:
    explicit CustomerStore(AppStore &store);

    // --- state ---
    QList<PersonRecord> customers;
    QList<CreditPaymentRecord> credit_payments; // newest first

    // --- views ---
    QList<PersonRecord> branchCustomers() const;
    // The branch's sales whose payment method, in any letter case, is "credit", in list order.
    QList<SaleTransaction> branchCreditSales() const;

    // The active branch's index; valid until the store next changes.
    const CustomerSalesIndex &salesIndex() const;

    // --- a customer's figures (the active branch's sales) ---
    // Newest first.
    QList<SaleTransaction> salesForCustomer(const PersonRecord &customer) const;
    // Every matching sale's total, whatever its payment method.
    double customerTotalSpent(const PersonRecord &customer) const;
    // The newest matching sale's time; nothing without one.
    std::optional<QDateTime> customerLastPurchase(const PersonRecord &customer) const;
    // Over the matching credit sales: what was repaid, and what is still owed.
    double customerCreditPaid(const PersonRecord &customer) const;
    double customerOutstandingDebt(const PersonRecord &customer) const;
    // All of the above at once, with the number of matching sales.
    CustomerSalesIndex::CustomerFigures customerFigures(const PersonRecord &customer) const;

    // --- a credit sale's figures ---
    // The repayments of every branch against the sale.
    double creditPaidForSale(const QString &saleId) const;
    // Newest first.
    QList<CreditPaymentRecord> creditPaymentsForSale(const QString &saleId) const;
    // The sale's total less its repayments and what returns took off the debt, never below 0.
    double creditBalanceForSale(const SaleTransaction &sale) const;

    // --- operations ---
    // A new customer of the current branch with the name and phone trimmed: listed at once and
    // notified, the insert queued. Nothing happens without a business or a signed-in user.
    void addCustomer(const QString &name, const QString &phone);

    // Waits for the backend: sets the customer's trimmed name and phone (the phone may be empty),
    // then refreshes the workspace. Yields nothing on success, or the message to show: "Customer
    // name is required." (nothing sent) or "Could not update this customer." (a failure, a
    // refusal by row security, or a failed refresh; logged). Never raises.
    QCoro::Task<std::optional<QString>> updateCustomer(QString id, QString name, QString phone);

    // Waits for the backend: records a repayment against a credit sale through
    // record_credit_payment, then refreshes the workspace. The backend alone decides whether the
    // amount fits the balance. Yields nothing on success, or the message to show ("Payment exceeds
    // the remaining balance.", "Your role cannot record credit payments.", "Could not record this
    // payment. Please try again."). Never raises.
    QCoro::Task<std::optional<QString>> recordCreditPayment(QString saleId,
                                                            double amount,
                                                            QString paymentMethod,
                                                            QString note);

    void clear();

private:
    AppStore &m_store;
    // Dropped on every store change; a list replaced behind its back is noticed by isFor().
    mutable std::optional<CustomerSalesIndex> m_index;
};

} // namespace ledgora
